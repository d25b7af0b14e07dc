#include "platform/net/SystemTrust.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

std::string AddSystemTrust(x509_store_st* store)
{
    if (X509_STORE_set_default_paths(store) == 1)
        return {};
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "unknown error";
}
