#include "platform/net/TlsLibraryVersion.h"

#include <openssl/crypto.h>

std::string TlsLibraryVersion()
{
    return OpenSSL_version(OPENSSL_VERSION);
}
