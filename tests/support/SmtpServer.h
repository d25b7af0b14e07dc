#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/FileText.h" // ReadWholeFile, for the tests that read what arrived
#include "support/ListeningChild.h"
#include "support/TempDir.h"

// A real SMTP server (tests/support/smtp_server.py, aiosmtpd under
// /usr/bin/python3) on a free loopback port, as a child process. Every
// accepted message is kept as NNNN.eml (raw bytes after unstuffing) plus
// NNNN.json (envelope) in MailDir(). The destructor stops and reaps it.
class SmtpServer {
public:
    enum class Tls { None, StartTls, Implicit };
    struct Options {
        std::string Greeting;  // e.g. "554 no service": refuse every connection
        std::string RcptReply; // e.g. "550 no such user": refuse every RCPT ("\\n": a further line)
        // TLS: STARTTLS offered and required before mail, or TLS from the
        // first byte; with the certificate chain and key in these PEM files.
        Tls Mode = Tls::None;
        std::string CertFile{};
        std::string KeyFile{};
        // A non-empty User requires AUTH PLAIN or LOGIN with these.
        std::string User{};
        std::string Password{};
        // Offer only this mechanism: "PLAIN", "LOGIN", or any other name
        // (e.g. "CRAM-MD5") as one that never succeeds.
        std::string AuthOnly{};
        // OAuth 2.0: offer XOAUTH2 and OAUTHBEARER (or only those named in
        // OAuthMechanisms, comma-separated) and accept only the bearer
        // tokens listed in this file, one a line, read at every AUTH. Login
        // is then required before mail. A refused token gets the JSON error
        // challenge first, unless OAuthNoChallenge (535 at once).
        std::string OAuthTokens{};
        std::string OAuthMechanisms{};
        bool OAuthNoChallenge = false;
        // The final reply to a refused token; "" for "535 5.7.8 ...".
        std::string OAuthRefusal{};
        // Command lines longer than this many octets are refused (500); 0:
        // the server's defaults.
        int MaxLine = 0;
        // With TLS: at most TLS 1.2, with only these suites (an OpenSSL
        // cipher list, e.g. "AES128-SHA"); "" for the defaults.
        std::string Tls12Ciphers{};
    };

    // Throws std::runtime_error when the server does not come up.
    SmtpServer();
    explicit SmtpServer(const Options& options);
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int Port() const { return m_child.Port(); }
    const std::string& MailDir() const { return m_dir.Path(); }

    // Paths of the .eml files received so far, in arrival order.
    std::vector<std::string> Messages() const;
    // Every byte clients sent so far that came in plain text, and every
    // byte that came inside TLS (decrypted), each in arrival order.
    std::string ReceivedPlain() const;
    std::string ReceivedInTls() const;
    // One line per AUTH so far, "MECH user=NAME [host=H port=P]
    // accepted|refused", in order.
    std::vector<std::string> AuthLog() const;

    // Waits (polling) until at least count messages are there or timeout has
    // passed; returns Messages().
    std::vector<std::string> WaitForMessages(std::size_t count,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::string Received(const std::string& kind) const;

    TempDir m_dir;
    ListeningChild m_child;
};

// What Python's email package makes of a saved message
// (tests/support/check_mime.py). Free texts are decoded back to bytes.
struct MimeReport {
    struct Part {
        std::string ContentType;
        std::string FileName;
        long long Size = 0;
        std::string Sha256; // hex, lower case
    };
    struct Address {
        std::string Header; // the field it stands in
        std::string DisplayName;
        std::string AddrSpec;
    };
    std::vector<std::pair<std::string, std::string>> Headers; // in order
    std::vector<std::pair<std::string, std::string>> Decoded; // as policy.default reads them, UTF-8
    std::vector<Address> Addresses;                           // of the address fields, in order
    bool HasDate = false;
    bool DateParsed = false;
    int DateOffsetSeconds = 0; // east of UTC
    std::string DateIso;
    bool Multipart = false;
    std::string Text;    // body text as parsed (line ends as "\n")
    std::string Content; // that text decoded by its charset, as UTF-8
    std::vector<Part> Parts;
    int Defects = 0;

    // Value of the first header named name (exact case); "" when absent.
    std::string Header(const std::string& name) const;
    // The same, decoded.
    std::string DecodedHeader(const std::string& name) const;
};

// Runs check_mime.py on path; throws std::runtime_error when it fails.
MimeReport ParseMime(const std::string& path);

// SHA-256 of a file, hex (computed by Python, so the C++ side has no own
// digest to get wrong).
std::string Sha256OfFile(const std::string& path);
