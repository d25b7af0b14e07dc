#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"

// An HTTPS request that got no usable HTTP answer: the connection, the TLS
// handshake (certificate, host name or TLS rules refused) or the time limit
// failed, the answer was larger than allowed, or the caller stopped it.
// Message() names the address (without its user name, password and query)
// and the reason; it never holds the request's body.
class EHttpsError : public Exception {
public:
    using Exception::Exception;
};

// One HTTPS client over a libcurl easy handle, owned for the object's life.
// Only https:// addresses are used; the peer's certificate and host name are
// always verified, with the TLS rules of the mail connection (TTlsContext);
// redirects are never followed (a 3xx comes back as the answer); answers
// are bounded. A proxy named in https_proxy / HTTPS_PROXY (and no_proxy) is
// used as libcurl does; SSLKEYLOGFILE is not obeyed. Not for use by two threads at once; separate objects may run on
// separate threads.
class THttpsClient {
public:
    struct TResponse {
        long Status = 0;         // HTTP status code
        std::string ContentType; // as the server sent it; "" when none
        std::string Body;
        std::string RetryAfter;  // the final answer's Retry-After; "" when none
        // Post only: the body was longer than the limit and Body holds its
        // first part (the rest was not read).
        bool BodyTruncated = false;
    };
    // A request whose body is read in pieces while it goes out (a mail
    // API's message, a range of an upload), with a bearer token.
    struct TStreamedPost {
        // "POST", "PUT", "DELETE" or "GET" (which sends no body).
        std::string Method = "POST";
        std::string Url;
        // "" for none (a request without a body).
        std::string ContentType;
        // Sent as "Authorization: Bearer ..." when not empty; never shown,
        // and wiped from the request's copies afterwards.
        std::string Bearer;
        // Further header lines ("Content-Range: bytes 0-9/10").
        std::vector<std::string> Headers;
        std::uint64_t BodySize = 0;
        // Fills up to size bytes of buffer and returns how many; 0 at the
        // end. An exception it throws ends the request and is passed on.
        std::function<std::size_t(char* buffer, std::size_t size)> ReadBody;
        // Makes ReadBody start again from the body's first byte: libcurl asks
        // when it sends the request once more itself (a kept-alive
        // connection the peer had closed, found so once part of the body had
        // gone). Empty: such a request fails instead. An exception it throws
        // ends the request and is passed on.
        std::function<void()> RestartBody;
    };
    using TForm = std::vector<std::pair<std::string, std::string>>;

    using TStopCheck = std::function<bool()>;
    // The clock the stall limits are measured on.
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds DefaultTimeout{60000};
    // Token and device answers are a few hundred bytes; this is ample.
    static constexpr std::size_t DefaultBodyLimit = 64 * 1024;

    // Throws EHttpsError when libcurl cannot be set up.
    THttpsClient();
    ~THttpsClient();
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    // The whole request (connection, TLS, sending, answer) must end within
    // limit; DefaultTimeout unless set.
    void SetTimeout(std::chrono::milliseconds limit);
    // Limits within the whole request's (0: none, the default): while the
    // body goes out, the peer must take a byte at least every sendStall;
    // once it is all out, the answer must start within answerWait. A request
    // past either fails at once ("the upload stalled", "no answer within").
    // Measured on clock (steady time unless set), read while the request
    // runs, at least about once a second.
    void SetStallLimits(std::chrono::milliseconds sendStall, std::chrono::milliseconds answerWait,
                        TClock clock = {});
    // PEM file of the certificates to trust instead of the system's store;
    // "" for the system's store.
    void SetCAFile(const std::string& path);
    // An answer body longer than this ends the transfer; DefaultBodyLimit
    // unless set.
    void SetBodyLimit(std::size_t bytes);
    // Asked on the requesting thread while a request runs (at least about
    // once a second, also while it waits for the peer); true ends the
    // request at once. None unless set.
    void SetStopCheck(TStopCheck stopped);

    // POSTs fields as application/x-www-form-urlencoded (names and values
    // escaped here) to url and returns the answer, whatever its status.
    // Throws EHttpsError for an address that is not https://, and when no
    // usable answer arrives (connection, TLS, time limit, an answer over the
    // body limit, the stop check).
    TResponse PostForm(const std::string& url, const TForm& fields);

    // Sends request (its Method; BodySize bytes from ReadBody as its content
    // type) and returns the answer, whatever its status, with the same rules
    // and failures as PostForm, except that an answer over the body limit is
    // still an answer: its status and headers, and the body's first part
    // with BodyTruncated (whatever the request did has happened; its
    // status says what). An exception of ReadBody is passed on.
    TResponse Post(const TStreamedPost& request);

    // url as it may be shown in a message or a journal: without user name
    // and password, query and fragment.
    static std::string ShownUrl(const std::string& url);

private:
    // What an answer body over the limit does to a request.
    enum class TOverLimit {
        Fail,          // no usable answer: EHttpsError
        KeepFirstPart, // the answer stands, with the body's first part
    };
    // One request to url with extra header lines; setBody sets the body's
    // options on the handle (and may keep the answer in mind). bodyFailure:
    // an exception the body's reader left, rethrown in place of the
    // transfer's failure.
    TResponse Perform(const std::string& url, const std::vector<std::string>& headers,
                      const std::function<void(void* handle, TResponse& response)>& setBody,
                      const std::exception_ptr* bodyFailure = nullptr, TOverLimit overLimit = TOverLimit::Fail);

    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
