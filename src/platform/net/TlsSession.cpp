#include "platform/net/TlsSession.h"

#include <climits>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/net/Socket.h"
#include "platform/net/TlsContext.h"

namespace {

constexpr int WSAEWOULDBLOCK = 10035;

std::string OpenSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "unknown TLS error";
}

} // namespace

// The BIO under the SSL object: reads and writes go to the session's
// TSocket, and the socket's error number is kept for the session to report.
struct TTlsSessionBio {
    static TTlsSession* Session(BIO* bio) { return static_cast<TTlsSession*>(BIO_get_data(bio)); }

    static int Write(BIO* bio, const char* data, size_t size, size_t* written)
    {
        BIO_clear_retry_flags(bio);
        TTlsSession* s = Session(bio);
        int error = 0;
        const long n = s->m_socket->Send(data, size, s->m_sendMode, error);
        if (n > 0) {
            *written = static_cast<size_t>(n);
            return 1;
        }
        if (n < 0 && error == WSAEWOULDBLOCK)
            BIO_set_retry_write(bio);
        else
            s->m_socketError = error; // 0: the peer has closed
        return 0;
    }

    static int Read(BIO* bio, char* data, size_t size, size_t* read)
    {
        BIO_clear_retry_flags(bio);
        TTlsSession* s = Session(bio);
        int error = 0;
        const long n = s->m_socket->Recv(data, size, error);
        if (n > 0) {
            if (s->m_firstByte < 0)
                s->m_firstByte = static_cast<unsigned char>(data[0]);
            *read = static_cast<size_t>(n);
            return 1;
        }
        s->m_socketError = error; // 0: end of stream
        return 0;
    }

    static long Control(BIO*, int command, long, void*)
    {
        // Writes are never buffered here, so a flush has nothing to do.
        return command == BIO_CTRL_FLUSH ? 1 : 0;
    }

    static BIO_METHOD* Method()
    {
        static BIO_METHOD* const method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vlmail socket");
            if (m) {
                BIO_meth_set_write_ex(m, &Write);
                BIO_meth_set_read_ex(m, &Read);
                BIO_meth_set_ctrl(m, &Control);
            }
            return m;
        }();
        return method;
    }
};

TTlsSession::TTlsSession(std::shared_ptr<TSocket> socket, ssl_st* ssl) : m_socket(std::move(socket)), m_ssl(ssl) {}

TTlsSession::~TTlsSession()
{
    SSL_free(m_ssl);
}

std::shared_ptr<TTlsSession> TTlsSession::Start(const TTlsContext& context, std::shared_ptr<TSocket> socket,
                                                const std::string& peerName, TFailure& failure)
{
    failure = TFailure{};
    ERR_clear_error();
    BIO_METHOD* method = TTlsSessionBio::Method();
    SSL* ssl = method ? SSL_new(context.Handle()) : nullptr;
    if (!ssl) {
        failure.Error = TlsFailure;
        failure.Text = OpenSslReason();
        return nullptr;
    }
    std::shared_ptr<TTlsSession> session(new TTlsSession(std::move(socket), ssl));
    BIO* bio = BIO_new(method);
    if (!bio) {
        failure.Error = TlsFailure;
        failure.Text = OpenSslReason();
        return nullptr;
    }
    BIO_set_data(bio, session.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio); // the SSL object owns the BIO now

    // The name the certificate must carry: an address is matched against
    // its IP entries, a name against its DNS entries and sent as SNI.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // Only subjectAltName entries name the server: a certificate without
    // one does not get its subject's CN taken as a name instead.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const bool isAddress = X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str()) == 1;
    ERR_clear_error();
    if (!isAddress) {
        if (X509_VERIFY_PARAM_set1_host(param, peerName.c_str(), peerName.size()) != 1 ||
            SSL_set_tlsext_host_name(ssl, peerName.c_str()) != 1) {
            failure.Error = TlsFailure;
            failure.Text = "cannot check the name \"" + peerName + "\": " + OpenSslReason();
            return nullptr;
        }
    }

    const int rc = SSL_connect(ssl);
    if (rc == 1)
        return session;
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        failure.Error = TlsFailure;
        failure.CertificateRefused = true;
        failure.Text = X509_verify_cert_error_string(verified);
        ERR_clear_error();
        return nullptr;
    }
    // A TLS record starts with a content type byte of 20 to 24 (an old
    // SSL 2 hello with 0x80 or more): printable text is a plain-text peer.
    failure.PeerSpokePlainText = session->m_firstByte >= 0x20 && session->m_firstByte < 0x7F;
    const int reason = ERR_GET_REASON(ERR_peek_last_error());
    failure.PeerRefusedHandshake =
        reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE || reason == SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY;
    int error = 0;
    if (session->Result(rc, error) == 0) {
        failure.Error = 0;
        return nullptr;
    }
    failure.Error = error;
    failure.Text = session->m_failureText;
    return nullptr;
}

long TTlsSession::Result(int rc, int& error)
{
    const int code = SSL_get_error(m_ssl, rc);
    switch (code) {
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        ERR_clear_error();
        error = WSAEWOULDBLOCK;
        return -1;
    case SSL_ERROR_SYSCALL:
        if (m_socketError == 0 && ERR_peek_error() == 0)
            return 0; // the stream ended
        if (m_socketError != 0) {
            ERR_clear_error();
            error = m_socketError;
            return -1;
        }
        break;
    default:
        // A socket failure under a TLS error (a shut-down socket ends the
        // handshake as "unexpected eof") is the real cause.
        if (m_socketError != 0) {
            ERR_clear_error();
            error = m_socketError;
            return -1;
        }
        break;
    }
    error = TlsFailure;
    m_failureText = OpenSslReason();
    return -1;
}

long TTlsSession::Send(const char* data, std::size_t size, TSendMode mode, int& error)
{
    error = 0;
    if (size == 0)
        return 0;
    ERR_clear_error();
    m_socketError = 0;
    m_sendMode = mode;
    std::size_t written = 0;
    const int rc = SSL_write_ex(m_ssl, data, size, &written);
    m_sendMode = TSendMode::Wait;
    if (rc == 1)
        return static_cast<long>(written);
    return Result(rc, error);
}

long TTlsSession::Recv(char* data, std::size_t size, int& error)
{
    error = 0;
    if (size == 0)
        return 0;
    ERR_clear_error();
    m_socketError = 0;
    std::size_t read = 0;
    const int rc = SSL_read_ex(m_ssl, data, size, &read);
    if (rc == 1)
        return static_cast<long>(read);
    return Result(rc, error);
}

void TTlsSession::SetDeadline(TClock::time_point deadline)
{
    m_socket->SetDeadline(deadline);
}

std::string TTlsSession::Protocol() const
{
    return SSL_get_version(m_ssl);
}
