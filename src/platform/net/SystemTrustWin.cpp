#include "platform/net/SystemTrust.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace {

struct TStoreCloser {
    void operator()(void* store) const { ::CertCloseStore(store, 0); }
};

} // namespace

std::string AddSystemTrust(x509_store_st* store)
{
    // OpenSSL knows no Windows store: each certificate goes over in DER.
    const std::unique_ptr<void, TStoreCloser> roots(::CertOpenSystemStoreW(0, L"ROOT"));
    if (!roots)
        return "the \"ROOT\" store cannot be opened (error " + std::to_string(::GetLastError()) + ")";
    for (PCCERT_CONTEXT certificate = nullptr;
         (certificate = ::CertEnumCertificatesInStore(roots.get(), certificate)) != nullptr;) {
        const unsigned char* der = certificate->pbCertEncoded;
        std::unique_ptr<X509, decltype(&X509_free)> x509(
            d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded)), &X509_free);
        // One OpenSSL cannot read (an old or unusual encoding) is passed
        // over: it could not have vouched for a peer here anyway. A
        // duplicate is refused by the store and changes nothing.
        if (x509)
            X509_STORE_add_cert(store, x509.get());
    }
    ERR_clear_error();
    return {};
}
