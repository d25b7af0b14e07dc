#pragma once

#include <string>

#include "support/TempDir.h"

// A throw-away PKI made with the openssl command (test_certificates.sh): a
// test CA, certificates it signed, and a second CA nobody trusts. Made once
// per test program (Get), in a TempDir that goes with it. Throws
// std::runtime_error when openssl fails.
class TestCertificates {
public:
    static const TestCertificates& Get();

    std::string CaFile;        // the trusted test CA (PEM)
    // Signed by the test CA for DNS "localhost" and IP 127.0.0.1.
    std::string ServerCert, ServerKey;
    // Signed by the test CA for DNS "other.example" only.
    std::string OtherHostCert, OtherHostKey;
    // For "localhost" and 127.0.0.1, signed by a CA that is not CaFile.
    std::string UntrustedCert, UntrustedKey;
    // Signed by the test CA with subject CN=localhost and no subjectAltName.
    std::string CnOnlyCert, CnOnlyKey;
    // An RSA key (for static-RSA cipher suites), for "localhost" and
    // 127.0.0.1, signed by the test CA.
    std::string RsaCert, RsaKey;
    // For "localhost" and 127.0.0.1, signed by the test CA, no longer valid.
    std::string ExpiredCert, ExpiredKey;

private:
    TestCertificates();
    TempDir m_dir;
};
