#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

// The client side's TLS settings for one connection attempt: TLS 1.2 or
// later (TLS 1.2 only with the Tls12Ciphers suites: ECDHE key exchange and
// an AEAD cipher), the peer's certificate verified against a trust store. Made before
// any connection, so a trust store that cannot be used stops the attempt
// before a byte goes out.
class TTlsContext {
public:
    // Trust: the PEM certificates in caFile, or the system's store when
    // caFile is empty. nullptr with error set to a text for the user when
    // caFile cannot be read or holds no certificate, or TLS cannot be set up.
    static std::shared_ptr<TTlsContext> Create(const std::string& caFile, std::string& error);
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // The TLS 1.2 cipher suites offered, as an OpenSSL cipher list.
    static const char* const Tls12Ciphers;
    // What a peer refused for want of a shared suite is told: the rules in words.
    static const char* const RulesText;

    // The rules every TLS client of this program keeps (the mail server's
    // and the OAuth token endpoint's): TLS 1.2 or later, TLS 1.2 only with
    // Tls12Ciphers. false when OpenSSL refuses them.
    static bool ApplyRules(ssl_ctx_st* ctx);

    // The OpenSSL context; owned by this object.
    ssl_ctx_st* Handle() const { return m_ctx; }

private:
    explicit TTlsContext(ssl_ctx_st* ctx) : m_ctx(ctx) {}
    ssl_ctx_st* const m_ctx;
};
