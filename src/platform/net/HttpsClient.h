#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"

// An HTTPS request that got no HTTP answer: the connection, the TLS
// handshake (certificate or host name refused) or the time limit failed.
// Message() names the address (without its query) and the reason; it never
// holds the request's body.
class EHttpsError : public Exception {
public:
    using Exception::Exception;
};

// One HTTPS client over a libcurl easy handle, owned for the object's life.
// Only https:// addresses are used; the peer's certificate and host name are
// always verified; redirects are never followed (a 3xx comes back as the
// answer). Not for use by two threads at once; separate objects may run on
// separate threads.
class THttpsClient {
public:
    struct TResponse {
        long Status = 0;         // HTTP status code
        std::string ContentType; // as the server sent it; "" when none
        std::string Body;
    };
    using TForm = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::chrono::milliseconds DefaultTimeout{60000};

    // Throws EHttpsError when libcurl cannot be set up.
    THttpsClient();
    ~THttpsClient();
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    // The whole request (connection, TLS, sending, answer) must end within
    // limit; DefaultTimeout unless set.
    void SetTimeout(std::chrono::milliseconds limit);
    // PEM file of the certificates to trust instead of the system's store;
    // "" for the system's store.
    void SetCAFile(const std::string& path);

    // POSTs fields as application/x-www-form-urlencoded (names and values
    // escaped here) to url and returns the answer, whatever its status.
    // Throws EHttpsError for an address that is not https://, and when no
    // answer arrives (connection, TLS, time limit).
    TResponse PostForm(const std::string& url, const TForm& fields);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
