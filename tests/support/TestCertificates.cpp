#include "support/TestCertificates.h"

#include <stdexcept>

#include "support/LinuxCommand.h"

const TestCertificates& TestCertificates::Get()
{
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    try {
        RunLinuxCommand({"/bin/sh", VL_TEST_CERTIFICATES_SCRIPT, m_dir.Path()});
    } catch (const std::runtime_error&) {
        throw std::runtime_error("making the test certificates failed; see " + m_dir.File("openssl.log"));
    }
    CaFile = m_dir.File("ca.pem");
    ServerCert = m_dir.File("server.pem");
    ServerKey = m_dir.File("server.key");
    OtherHostCert = m_dir.File("other.pem");
    OtherHostKey = m_dir.File("other.key");
    UntrustedCert = m_dir.File("untrusted.pem");
    UntrustedKey = m_dir.File("untrusted.key");
    CnOnlyCert = m_dir.File("cnonly.pem");
    CnOnlyKey = m_dir.File("cnonly.key");
    RsaCert = m_dir.File("rsa.pem");
    RsaKey = m_dir.File("rsa.key");
    ExpiredCert = m_dir.File("expired.pem");
    ExpiredKey = m_dir.File("expired.key");
}
