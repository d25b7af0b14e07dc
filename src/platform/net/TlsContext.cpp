#include "platform/net/TlsContext.h"
#include "platform/net/CertificateFile.h"
#include "platform/net/SystemTrust.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

std::string OpenSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "unknown error";
}

} // namespace

const char* const TTlsContext::Tls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";
const char* const TTlsContext::RulesText =
    "with TLS 1.2 this program accepts only ECDHE with AES-GCM or ChaCha20-Poly1305";

bool TTlsContext::ApplyRules(SSL_CTX* ctx)
{
    // TLS 1.2 only with forward secrecy and an AEAD cipher: a static-RSA
    // suite would let a later theft of the server's key reveal the login.
    // TLS 1.3 suites (all of them forward-secret AEAD) keep their defaults.
    return SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1
           && SSL_CTX_set_cipher_list(ctx, Tls12Ciphers) == 1;
}

std::shared_ptr<TTlsContext> TTlsContext::Create(const std::string& caFile, std::string& error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "TLS cannot be set up: " + OpenSslReason() + ".";
        return nullptr;
    }
    std::shared_ptr<TTlsContext> context(new TTlsContext(ctx));
    if (!ApplyRules(ctx)) {
        error = "TLS cannot be set up: " + OpenSslReason() + ".";
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A peer that hangs up without close_notify is a closed connection, as
    // on a plain socket; SMTP's own framing tells a cut reply from a whole one.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);

    if (caFile.empty()) {
        const std::string fault = AddSystemTrust(SSL_CTX_get_cert_store(ctx));
        if (!fault.empty()) {
            error = "The system's certificate store cannot be used: " + fault + ".";
            return nullptr;
        }
        return context;
    }
    const std::string fault = LoadCertificateFile(caFile, SSL_CTX_get_cert_store(ctx));
    if (!fault.empty()) {
        error = "The CA file \"" + caFile + "\" " + fault + ".";
        return nullptr;
    }
    return context;
}

TTlsContext::~TTlsContext()
{
    SSL_CTX_free(m_ctx);
}
