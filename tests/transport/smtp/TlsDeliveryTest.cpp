// Delivery over TLS with login, against a real server (aiosmtpd) and a test
// PKI made by the openssl command; and every way it must refuse to go on.
#include "transport/smtp/WireSMTP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/Ports.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsServer.h"
#include "support/StatusLog.h"
#include "transport/message/WireEncoder.h"
#include "transport/smtp/WireException.h"
#include "transport/message/WireMessage.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string User = "alice";
const std::string Password = "s3cret-Pw!";

// Every form in which the password could cross the wire or reach a log.
std::vector<std::string> PasswordForms()
{
    return {Password, TWireEncoder::EncodeLine(Password),
            TWireEncoder::EncodeLine(std::string() + '\0' + User + '\0' + Password)};
}

void ExpectNoPassword(const std::string& where, const std::string& text)
{
    for (const std::string& form : PasswordForms())
        EXPECT_THAT(text, Not(HasSubstr(form))) << where;
}

std::string AllStatus(const StatusLog& log)
{
    std::string all;
    for (const std::string& line : log.Lines())
        all += line + "\n";
    return all;
}

SmtpServer::Options ServerOptions(SmtpServer::Tls mode, const std::string& cert, const std::string& key)
{
    SmtpServer::Options o;
    o.Mode = mode;
    o.CertFile = cert;
    o.KeyFile = key;
    o.User = User;
    o.Password = Password;
    return o;
}

void Configure(TWireSMTP& smtp, StatusLog& log, int port, TWireSecurity security)
{
    smtp.Host = "localhost";
    smtp.Port = port;
    smtp.ASCIIFilter = true;
    smtp.Security = security;
    smtp.CAFile = TestCertificates::Get().CaFile;
    smtp.UserID = User;
    smtp.Password = Password;
    smtp.OnStatus = log.Handler();
    // A test peer that goes quiet fails the test quickly.
    smtp.ReplyTimeout = std::chrono::seconds(10);
}

void FillMessage(TWireMessage& msg)
{
    msg.SetFrom("Sender <sender@example.com>");
    msg.SetSubject("Call over TLS");
    msg.Too = {"to@example.com"};
    msg.Text = {"Hello over TLS."};
}

} // namespace

// STARTTLS on a submission-style server and TLS from the first byte, both
// with a login: the message arrives whole, the password went only inside
// TLS, and it is in no status text and no transcript.
TEST(TlsDeliveryTest, DeliversOverStartTlsAndImplicitTlsWithLogin)
{
    const auto& pki = TestCertificates::Get();
    struct Case {
        const char* name;
        SmtpServer::Tls mode;
        TWireSecurity security;
        std::string host;
        std::string authOnly;
    };
    const Case cases[] = {
        {"STARTTLS, AUTH PLAIN", SmtpServer::Tls::StartTls, TWireSecurity::StartTls, "localhost", ""},
        {"TLS, AUTH LOGIN, checked by IP", SmtpServer::Tls::Implicit, TWireSecurity::Tls, "127.0.0.1", "LOGIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer::Options options = ServerOptions(c.mode, pki.ServerCert, pki.ServerKey);
        options.AuthOnly = c.authOnly;
        SmtpServer server(options);
        TempDir dir;
        TWireSMTP smtp;
        StatusLog log;
        Configure(smtp, log, server.Port(), c.security);
        smtp.Host = c.host;
        smtp.LogFile = dir / "transcript.txt";
        TWireMessage msg;
        FillMessage(msg);
        smtp.Connect();
        EXPECT_TRUE(smtp.Secured());
        smtp.Send(msg);
        smtp.Disconnect();

        const auto files = server.WaitForMessages(1);
        ASSERT_EQ(1u, files.size());
        const MimeReport report = ParseMime(files[0]);
        EXPECT_EQ("Call over TLS", report.Header("Subject"));
        EXPECT_EQ("Hello over TLS.\n", report.Text);

        const std::string plain = server.ReceivedPlain();
        ExpectNoPassword("plain text on the wire", plain);
        EXPECT_THAT(plain, Not(HasSubstr("AUTH")));
        EXPECT_THAT(server.ReceivedInTls(), HasSubstr("AUTH "));
        ExpectNoPassword("status texts", AllStatus(log));
        const std::string transcript = ReadWholeFile(dir / "transcript.txt");
        EXPECT_THAT(transcript, HasSubstr("O: AUTH"));
        ExpectNoPassword("transcript", transcript);
        EXPECT_THAT(log.Lines(), Contains(StartsWith("Secured with TLSv1.")));
        EXPECT_THAT(log.Lines(), Contains("Logged in as alice"));
        EXPECT_THAT(log.Lines(), Contains("Connected"));
    }
}

// Each refusal ends the attempt with its own clear error, before any MAIL,
// and the password never reaches the server (except, inside TLS, the wrong
// one the server refuses).
TEST(TlsDeliveryTest, RefusalsStopBeforeCredentialsOrMail)
{
    const auto& pki = TestCertificates::Get();
    struct Case {
        const char* name;
        SmtpServer::Options options;
        TWireSecurity security;
        std::string password;
        std::string message;    // the whole error text
        bool passwordSent;      // inside TLS, to be refused
        std::string advice;     // every one is permanent: no retry mends it
    };
    const std::string checkCertificate = "Check \"Server\" (the certificate must name it) and \"CA File\" (it must "
                                         "hold the CA that signed the certificate).";
    SmtpServer::Options noTls = ServerOptions(SmtpServer::Tls::None, "", "");
    noTls.User.clear();
    SmtpServer::Options cramOnly = ServerOptions(SmtpServer::Tls::StartTls, pki.ServerCert, pki.ServerKey);
    cramOnly.User.clear();
    cramOnly.AuthOnly = "CRAM-MD5";
    const Case cases[] = {
        {"certificate for another host", ServerOptions(SmtpServer::Tls::StartTls, pki.OtherHostCert, pki.OtherHostKey),
         TWireSecurity::StartTls, Password, "The certificate of localhost was refused: hostname mismatch.", false,
         checkCertificate},
        // RFC 9525: the subject's CN is no name, even with no subjectAltName.
        {"CN=localhost without subjectAltName", ServerOptions(SmtpServer::Tls::Implicit, pki.CnOnlyCert, pki.CnOnlyKey),
         TWireSecurity::Tls, Password, "The certificate of localhost was refused: hostname mismatch.", false,
         checkCertificate},
        {"untrusted CA", ServerOptions(SmtpServer::Tls::Implicit, pki.UntrustedCert, pki.UntrustedKey),
         TWireSecurity::Tls, Password,
         "The certificate of localhost was refused: unable to get local issuer certificate.", false, checkCertificate},
        {"expired certificate", ServerOptions(SmtpServer::Tls::StartTls, pki.ExpiredCert, pki.ExpiredKey),
         TWireSecurity::StartTls, Password, "The certificate of localhost was refused: certificate has expired.",
         false, checkCertificate},
        {"no STARTTLS", noTls, TWireSecurity::StartTls, Password,
         "The server localhost does not offer STARTTLS; nothing was sent.", false,
         "Check \"Security\" (TLS if the port expects TLS from the first byte), \"Server\" and \"Port\"."},
        {"wrong password", ServerOptions(SmtpServer::Tls::StartTls, pki.ServerCert, pki.ServerKey),
         TWireSecurity::StartTls, "wrong-" + Password, "535 5.7.8 Authentication credentials invalid", true,
         "Check \"User Name\" and \"Password\"."},
        {"only CRAM-MD5", cramOnly, TWireSecurity::StartTls, Password,
         "The server localhost offers no login this program can use (PLAIN or LOGIN); it offers: CRAM-MD5.", false,
         "Check \"Server\" and \"Security\", or clear \"User Name\" if this server takes mail without a login."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(c.options);
        TWireSMTP smtp;
        StatusLog log;
        Configure(smtp, log, server.Port(), c.security);
        smtp.Password = c.password;
        TWireMessage msg;
        FillMessage(msg);
        try {
            smtp.Connect();
            smtp.Send(msg);
            FAIL() << "the attempt should fail";
        } catch (const EWireException& e) {
            EXPECT_EQ(c.message, e.Message());
            EXPECT_EQ(TFailureKind::Permanent, e.Kind());
            EXPECT_EQ(c.advice, e.Advice());
        }
        smtp.Disconnect();
        EXPECT_FALSE(smtp.Connected());
        EXPECT_THAT(log.Lines(), Not(Contains("Connected")));

        const std::string plain = server.ReceivedPlain();
        const std::string inTls = server.ReceivedInTls();
        ExpectNoPassword("plain text on the wire", plain);
        EXPECT_THAT(plain + inTls, Not(HasSubstr("Mail from")));
        if (!c.passwordSent) {
            EXPECT_THAT(plain + inTls, Not(HasSubstr("AUTH")));
            ExpectNoPassword("inside TLS", inTls);
        }
        EXPECT_TRUE(server.Messages().empty());
    }
}

// TLS 1.2 goes only with forward secrecy and an AEAD cipher. A server that
// offers static-RSA suites alone is refused, and the text says why; the
// same server with an ECDHE suite beside them is fine.
TEST(TlsDeliveryTest, Tls12WithoutForwardSecrecyIsRefused)
{
    const auto& pki = TestCertificates::Get();
    {
        // A bare TLS server: it sends its alert before it hangs up, as mail
        // servers do (the asyncio one does not).
        TlsServer server({pki.RsaCert, pki.RsaKey, "AES128-SHA:AES256-GCM-SHA384"});
        TWireSMTP smtp;
        StatusLog log;
        Configure(smtp, log, server.Port(), TWireSecurity::Tls);
        try {
            smtp.Connect();
            FAIL() << "the handshake should fail";
        } catch (const EWireTlsError& e) {
            EXPECT_EQ("TLS handshake with localhost failed: sslv3 alert handshake failure (most likely the server "
                      "offers no cipher suite with forward secrecy: with TLS 1.2 this program accepts only ECDHE "
                      "with AES-GCM or ChaCha20-Poly1305).",
                      e.Message());
            // The server may come to offer one: not permanent.
            EXPECT_EQ(TFailureKind::Transient, e.Kind());
        }
        EXPECT_THAT(server.Handshakes(), HasSubstr("NO_SHARED_CIPHER"));
    }
    {
        SmtpServer::Options withEcdhe = ServerOptions(SmtpServer::Tls::Implicit, pki.RsaCert, pki.RsaKey);
        withEcdhe.Tls12Ciphers = "AES128-SHA:ECDHE-RSA-AES128-GCM-SHA256";
        SmtpServer server(withEcdhe);
        TWireSMTP smtp;
        StatusLog log;
        Configure(smtp, log, server.Port(), TWireSecurity::Tls);
        TWireMessage msg;
        FillMessage(msg);
        smtp.Connect();
        smtp.Send(msg);
        smtp.Disconnect();
        EXPECT_THAT(log.Lines(), Contains("Secured with TLSv1.2"));
        EXPECT_EQ(1u, server.WaitForMessages(1).size());
    }
}

// TLS from the first byte towards a port that greets in plain text (587):
// refused with a hint for the journal to use STARTTLS instead.
TEST(TlsDeliveryTest, PlainTextPeerOnATlsConnectionSuggestsStartTls)
{
    SmtpServer::Options plain = ServerOptions(SmtpServer::Tls::None, "", "");
    plain.User.clear();
    SmtpServer server(plain);
    TWireSMTP smtp;
    StatusLog log;
    Configure(smtp, log, server.Port(), TWireSecurity::Tls);
    try {
        smtp.Connect();
        FAIL() << "the handshake should fail";
    } catch (const EWireTlsError& e) {
        EXPECT_EQ("TLS handshake with localhost failed: the server answered in plain text.", e.Message());
        EXPECT_EQ("port " + std::to_string(server.Port()) +
                      " of this server starts in plain text: set \"Security\" to STARTTLS",
                  e.Detail);
        EXPECT_EQ(TFailureKind::Transient, e.Kind());
    }
    ExpectNoPassword("plain text on the wire", server.ReceivedPlain());
}

// A CA file that cannot be used stops the attempt before it connects (the
// port is closed: a connect would show as 10061) and before any status.
TEST(TlsDeliveryTest, UnusableCaFileStopsBeforeConnecting)
{
    TempDir dir;
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing.pem", "The CA file \"" + dir / "missing.pem" + "\" cannot be read: No such file or directory."},
        {dir.Write("empty.pem", ""), "The CA file \"" + dir / "empty.pem" + "\" holds no PEM certificate."},
        {dir.Write("junk.pem", "not a certificate\n"),
         "The CA file \"" + dir / "junk.pem" + "\" holds no PEM certificate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TWireSMTP smtp;
        StatusLog log;
        Configure(smtp, log, UnusedLoopbackPort(), TWireSecurity::Tls);
        smtp.CAFile = c.file;
        try {
            smtp.Connect();
            FAIL();
        } catch (const EWireTlsError& e) {
            EXPECT_EQ(c.message, e.Message());
        }
        EXPECT_TRUE(log.Lines().empty());
    }
}

// Abort from another thread while the worker waits inside TLS for a reply
// that never comes: the read ends at once with 10038.
TEST(TlsDeliveryTest, DisconnectFromAnotherThreadEndsABlockedTlsRead)
{
    const auto& pki = TestCertificates::Get();
    SmtpServer server(ServerOptions(SmtpServer::Tls::Implicit, pki.ServerCert, pki.ServerKey));
    TWireSMTP smtp;
    StatusLog log;
    Configure(smtp, log, server.Port(), TWireSecurity::Tls);
    smtp.UserID.clear();
    smtp.Connect();
    std::promise<void> waiting;
    auto worker = std::async(std::launch::async, [&]() -> int {
        try {
            waiting.set_value();
            smtp.ReadLn(); // the server has nothing to say
        } catch (const EWireSocketError& e) {
            return e.ErrorCode;
        }
        return 0;
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let it block
    smtp.Disconnect();
    ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(10038, worker.get());
    EXPECT_FALSE(smtp.Connected());
}
