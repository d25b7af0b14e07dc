#include "platform/TlsContext.h"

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

// Adds every certificate of the PEM file at path to store. Returns how many
// there were; -1 with error set when the file cannot be read.
int LoadCertificates(X509_STORE* store, const std::string& path, std::string& error)
{
    // Read it ourselves first: OpenSSL's own message for a missing file
    // does not say what the system said.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "The CA file \"" + path + "\" cannot be read: " + std::strerror(errno) + ".";
        return -1;
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> owner(file, &std::fclose);
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read(file, nullptr, nullptr, nullptr);
    ERR_clear_error();
    if (!infos)
        return 0;
    int count = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++count;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
    return count;
}

} // namespace

const char* const TTlsContext::Tls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

std::shared_ptr<TTlsContext> TTlsContext::Create(const std::string& caFile, std::string& error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "TLS cannot be set up: " + OpenSslReason() + ".";
        return nullptr;
    }
    std::shared_ptr<TTlsContext> context(new TTlsContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // TLS 1.2 only with forward secrecy and an AEAD cipher: a static-RSA
    // suite would let a later theft of the server's key reveal the login.
    // TLS 1.3 suites (all of them forward-secret AEAD) keep their defaults.
    if (SSL_CTX_set_cipher_list(ctx, Tls12Ciphers) != 1) {
        error = "TLS cannot be set up: " + OpenSslReason() + ".";
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A peer that hangs up without close_notify is a closed connection, as
    // on a plain socket; SMTP's own framing tells a cut reply from a whole one.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);

    if (caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            error = "The system's certificate store cannot be used: " + OpenSslReason() + ".";
            return nullptr;
        }
        return context;
    }
    const int count = LoadCertificates(SSL_CTX_get_cert_store(ctx), caFile, error);
    if (count < 0)
        return nullptr;
    if (count == 0) {
        error = "The CA file \"" + caFile + "\" holds no PEM certificate.";
        return nullptr;
    }
    return context;
}

TTlsContext::~TTlsContext()
{
    SSL_CTX_free(m_ctx);
}
