#include "platform/net/CertificateFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace {

// The certificate with its first four base64 characters (the DER tag and
// length) replaced: still PEM in shape, no longer a certificate.
std::string Damaged(std::string pem)
{
    pem.replace(pem.find('\n') + 1, 4, "////");
    return pem;
}

std::string LinesOf(const std::string& text)
{
    return std::to_string(std::count(text.begin(), text.end(), '\n'));
}

TEST(CertificateFile, AcceptsCertificatesAndNamesTheFirstFault)
{
    TempDir dir;
    const auto& pki = TestCertificates::Get();
    const std::string ca = ReadWholeFile(pki.CaFile);
    const std::string server = ReadWholeFile(pki.ServerCert);
    const std::string key = ReadWholeFile(pki.ServerKey);
    const std::string note = "subject=CN = test\n\n";
    const std::string start = "The CA file \"" + dir.Path() + "/";
    const struct {
        const char* name;
        std::string content; // written as the file
        std::string fault;   // after start + name + "\""; "" when accepted
    } cases[] = {
        {"one.pem", ca, ""},
        {"bundle.pem", note + ca + note + server, ""},
        {"crlf.pem", [&] {
             std::string text;
             for (char c : ca)
                 text += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return text;
         }(), ""},
        {"with-key.pem", key + ca, ""}, // other kinds of block are passed over
        {"empty.pem", "", " holds no PEM certificate."},
        {"junk.pem", "not a certificate\n", " holds no PEM certificate."},
        {"key-only.pem", key, " holds no PEM certificate."},
        {"damaged-first.pem", Damaged(ca) + server, " holds a damaged 1st certificate (line 1)."},
        {"damaged-second.pem", ca + note + Damaged(server),
         " holds a damaged 2nd certificate (line " + std::to_string(std::stoi(LinesOf(ca + note)) + 1) + ")."},
        {"cut.pem", ca + server.substr(0, server.size() / 2),
         " holds a damaged 2nd certificate (line " + std::to_string(std::stoi(LinesOf(ca)) + 1) + ")."},
        {"unended.pem", ca.substr(0, ca.find("-----END")) + server,
         " holds a damaged 1st certificate (line 1)."},
        {"mislabelled.pem", ca.substr(0, ca.find("-----END")) + "-----END PRIVATE KEY-----\n",
         " holds a damaged 1st certificate (line 1)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.content);
        const std::string expected = c.fault.empty() ? "" : start + c.name + "\"" + c.fault;
        const std::string fault = CertificateFileFault(path);
        EXPECT_EQ(fault.empty() ? "" : start + c.name + "\" " + fault + ".", expected);
    }
    EXPECT_EQ(CertificateFileFault(dir / "missing.pem"), "cannot be read: No such file or directory");
    EXPECT_EQ(CertificateFileFault(dir.Path()), "cannot be read: Is a directory");
}

} // namespace
