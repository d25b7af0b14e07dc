#include "platform/net/TlsSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/net/Socket.h"
#include "platform/net/TlsContext.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsServer.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using namespace std::chrono_literals;

const TestCertificates& Certs()
{
    return TestCertificates::Get();
}

std::shared_ptr<TSocket> ConnectTo(int port)
{
    int error = 0;
    std::shared_ptr<TSocket> socket = TSocket::Create(error);
    uint32_t address = 0;
    TSocket::ParseDotted("127.0.0.1", address);
    // A peer that goes quiet fails the test, not the suite.
    socket->SetDeadline(TSocket::TClock::now() + 20s);
    EXPECT_EQ(0, socket->Connect(address, static_cast<uint16_t>(port)));
    return socket;
}

std::shared_ptr<TTlsContext> Context(const std::string& caFile)
{
    std::string error;
    std::shared_ptr<TTlsContext> context = TTlsContext::Create(caFile, error);
    EXPECT_TRUE(context) << error;
    return context;
}

std::string ReadLine(TTlsSession& session)
{
    std::string line;
    char c = 0;
    int error = 0;
    while (line.size() < 100 && session.Recv(&c, 1, error) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

// The rules of every TLS client here, on every system: the peer's
// certificate is verified against the CA file, or the system's store when
// there is none; it must name the host in its subjectAltName (its CN is no
// name); TLS 1.2 only with ECDHE and an AEAD cipher; TLS 1.3 when the peer
// has it.
TEST(TlsSessionTest, KeepsTheRulesOfEveryTlsClient)
{
    struct Case {
        const char* Name;
        std::string Cert, Key;  // served
        std::string Tls12Ciphers; // served; "" for the defaults
        std::string CaFile;     // trusted; "" the system's store
        std::string Protocol;   // agreed; "" when the handshake fails
        bool CertificateRefused;
        std::string Text;       // what the failure says
    };
    const std::string ca = Certs().CaFile;
    const Case cases[] = {
        {"trusted", Certs().ServerCert, Certs().ServerKey, "", ca, "TLSv1.3", false, ""},
        {"TLS 1.2 with ECDHE", Certs().RsaCert, Certs().RsaKey, "AES128-SHA:ECDHE-RSA-AES128-GCM-SHA256", ca,
         "TLSv1.2", false, ""},
        {"certificate for another host", Certs().OtherHostCert, Certs().OtherHostKey, "", ca, "", true,
         "hostname mismatch"},
        {"CN=localhost without subjectAltName", Certs().CnOnlyCert, Certs().CnOnlyKey, "", ca, "", true,
         "hostname mismatch"},
        {"unknown CA", Certs().UntrustedCert, Certs().UntrustedKey, "", ca, "", true,
         "unable to get local issuer certificate"},
        {"expired", Certs().ExpiredCert, Certs().ExpiredKey, "", ca, "", true, "certificate has expired"},
        {"test CA not in the system's store", Certs().ServerCert, Certs().ServerKey, "", "", "", true,
         "unable to get local issuer certificate"},
        {"static RSA only", Certs().RsaCert, Certs().RsaKey, "AES128-SHA:AES256-GCM-SHA384", ca, "", false,
         "sslv3 alert handshake failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TlsServer server({c.Cert, c.Key, c.Tls12Ciphers});
        const std::shared_ptr<TTlsContext> context = Context(c.CaFile);
        ASSERT_TRUE(context);
        TTlsSession::TFailure failure;
        const std::shared_ptr<TTlsSession> session =
            TTlsSession::Start(*context, ConnectTo(server.Port()), "localhost", failure);
        if (!c.Protocol.empty()) {
            ASSERT_TRUE(session) << failure.Text;
            EXPECT_EQ(c.Protocol, session->Protocol());
            EXPECT_EQ("220 ready\r", ReadLine(*session));
            EXPECT_THAT(server.Handshakes(), StartsWith("ok " + c.Protocol));
            continue;
        }
        ASSERT_FALSE(session);
        EXPECT_EQ(TByteStream::TlsFailure, failure.Error);
        EXPECT_EQ(c.CertificateRefused, failure.CertificateRefused);
        EXPECT_EQ(!c.CertificateRefused, failure.PeerRefusedHandshake);
        EXPECT_THAT(failure.Text, HasSubstr(c.Text));
        EXPECT_THAT(server.Handshakes(), StartsWith("failed"));
    }
}

// An address is matched against the certificate's IP entries, not its names.
TEST(TlsSessionTest, AnAddressMustBeInTheCertificatesIpEntries)
{
    const std::shared_ptr<TTlsContext> context = Context(Certs().CaFile);
    ASSERT_TRUE(context);
    for (const auto& [cert, key, accepted] : {std::make_tuple(Certs().ServerCert, Certs().ServerKey, true),
                                              std::make_tuple(Certs().OtherHostCert, Certs().OtherHostKey, false)}) {
        TlsServer server({cert, key});
        TTlsSession::TFailure failure;
        const std::shared_ptr<TTlsSession> session =
            TTlsSession::Start(*context, ConnectTo(server.Port()), "127.0.0.1", failure);
        EXPECT_EQ(accepted, session != nullptr) << failure.Text;
        if (!accepted) {
            EXPECT_EQ("IP address mismatch", failure.Text);
        }
    }
}

// The mailer's Abort inside TLS: a receive blocked in the session ends at
// once when another thread shuts the socket down, with the socket's 10038.
TEST(TlsSessionTest, ShutdownFromAnotherThreadEndsABlockedReceive)
{
    TlsServer server({Certs().ServerCert, Certs().ServerKey});
    const std::shared_ptr<TTlsContext> context = Context(Certs().CaFile);
    ASSERT_TRUE(context);
    const std::shared_ptr<TSocket> socket = ConnectTo(server.Port());
    TTlsSession::TFailure failure;
    const std::shared_ptr<TTlsSession> session = TTlsSession::Start(*context, socket, "localhost", failure);
    ASSERT_TRUE(session) << failure.Text;
    EXPECT_EQ("220 ready\r", ReadLine(*session));
    socket->SetDeadline(TSocket::TClock::time_point::max());

    auto worker = std::async(std::launch::async, [&] {
        char buffer[64];
        int error = 0;
        const long n = session->Recv(buffer, sizeof buffer, error);
        return std::make_pair(n, error);
    });
    ASSERT_EQ(std::future_status::timeout, worker.wait_for(200ms)) << "the server said more";
    socket->Shutdown();
    ASSERT_EQ(std::future_status::ready, worker.wait_for(1s));
    EXPECT_EQ(std::make_pair(-1L, 10038), worker.get());
}

// A CA file that cannot serve stops TLS before any connection.
TEST(TlsSessionTest, AContextNeedsAUsableCaFile)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(TTlsContext::Create(dir / "missing.pem", error));
    EXPECT_EQ("The CA file \"" + dir / "missing.pem" + "\" cannot be read: No such file or directory.", error);
    EXPECT_FALSE(TTlsContext::Create(dir.Write("junk.pem", "not a certificate\n"), error));
    EXPECT_EQ("The CA file \"" + dir / "junk.pem" + "\" holds no PEM certificate.", error);
}

// "CA File" in a folder with a name beyond ASCII (a user's own folder) is read
// as the path says, on every system.
TEST(TlsSessionTest, TrustsACaFileInAFolderOfAnyName)
{
    TempDir dir;
    std::filesystem::create_directory(Utf8Path(dir / "M\xc3\xbcller \xe2\x82\xac"));
    const std::string caFile = dir.Write("M\xc3\xbcller \xe2\x82\xac/ca.pem", ReadWholeFile(Certs().CaFile));
    TlsServer server({Certs().ServerCert, Certs().ServerKey});
    const std::shared_ptr<TTlsContext> context = Context(caFile);
    ASSERT_TRUE(context);
    TTlsSession::TFailure failure;
    EXPECT_TRUE(TTlsSession::Start(*context, ConnectTo(server.Port()), "localhost", failure)) << failure.Text;
}
