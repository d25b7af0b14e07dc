// TTokenReply::Parse and Check on arbitrary token endpoint answers. The
// first byte picks the HTTP status; the rest is the body. A reply counts as
// granted only with a bearer token of RFC 6750 and bounded sizes, its
// lifetime is within a day, and every refusal's text is one printable line
// of bounded length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OAuthCheck.h"
#include "auth/TokenReply.h"
#include "transport/smtp/SaslOAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const long statuses[] = {200, 400, 401, 302, 500, 200, 200, 403};
    THttpsClient::TResponse response;
    response.Status = statuses[data[0] & 7];
    response.ContentType = data[0] & 8 ? "text/html" : "application/json; charset=utf-8";
    response.Body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);

    const TTokenReply reply = TTokenReply::Parse(response);
    if (reply.ExpiresIn && (*reply.ExpiresIn < 0 || *reply.ExpiresIn > TTokenReply::MaxLifetime))
        __builtin_trap();
    if (reply.Granted() && !IsBearerToken(reply.AccessToken))
        __builtin_trap();
    try {
        reply.Check();
        if (!reply.Granted())
            __builtin_trap();
    } catch (const EOAuthError& e) {
        if (reply.Granted())
            __builtin_trap();
        const std::string& text = e.Message();
        // Two shortened provider texts (400 bytes each) and our own words.
        if (!Printable(text) || text.size() > 1200)
            __builtin_trap();
    }
    return 0;
}
