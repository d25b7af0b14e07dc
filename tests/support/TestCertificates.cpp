#include "support/TestCertificates.h"

#include <cstdlib>
#include <stdexcept>

namespace {

void Run(const std::string& dir, const std::string& commands)
{
    const std::string script = "cd '" + dir + "' && { " + commands + " ; } >openssl.log 2>&1";
    if (std::system(script.c_str()) != 0)
        throw std::runtime_error("making the test certificates failed; see " + dir + "/openssl.log");
}

// A CA (self-signed, CA:true from the default v3_ca section) in name.pem/name.key.
std::string MakeCa(const std::string& name, const std::string& subject)
{
    return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '/CN=" + subject +
           "' -keyout " + name + ".key -out " + name + ".pem";
}

// A server certificate with the given subjectAltName, signed by ca.
std::string MakeLeaf(const std::string& name, const std::string& altNames, const std::string& ca)
{
    return "printf 'subjectAltName=" + altNames +
           "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name + ".ext && " +
           "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name + "' -keyout " +
           name + ".key -out " + name + ".csr && " + "openssl x509 -req -in " + name + ".csr -CA " + ca +
           ".pem -CAkey " + ca + ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem";
}

// A server certificate for subject CN=localhost without any subjectAltName,
// signed by ca.
std::string MakeCnOnly(const std::string& name, const std::string& ca)
{
    return "printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name + ".ext && " +
           "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=localhost' -keyout " + name +
           ".key -out " + name + ".csr && " + "openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " +
           ca + ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem";
}

// As MakeLeaf, with an RSA key.
std::string MakeRsaLeaf(const std::string& name, const std::string& altNames, const std::string& ca)
{
    return "printf 'subjectAltName=" + altNames +
           "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name + ".ext && " +
           "openssl req -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout " + name + ".key -out " + name +
           ".csr && " + "openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
           ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem";
}

} // namespace

const TestCertificates& TestCertificates::Get()
{
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    Run(m_dir.Path(), MakeCa("ca", "vlmail test CA") + " && " + MakeCa("rogue", "untrusted CA") + " && " +
                          MakeLeaf("server", "DNS:localhost,IP:127.0.0.1", "ca") + " && " +
                          MakeLeaf("other", "DNS:other.example", "ca") + " && " +
                          MakeLeaf("untrusted", "DNS:localhost,IP:127.0.0.1", "rogue") + " && " +
                          MakeCnOnly("cnonly", "ca") + " && " + MakeRsaLeaf("rsa", "DNS:localhost,IP:127.0.0.1", "ca"));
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
}
