#include "platform/net/Sha256.h"

#include <cassert>
#include <openssl/evp.h>

std::string Sha256(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const int ok = EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    assert(ok == 1 && size == 32 && "SHA-256 is always available in OpenSSL 3");
    (void)ok;
    return std::string(reinterpret_cast<const char*>(digest), size);
}
