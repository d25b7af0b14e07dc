// TDeviceAuthorization::Parse on arbitrary device authorization answers
// (RFC 8628 3.2). The first byte picks the HTTP status. An accepted answer
// has every field, an interval of 5 to 60 s and a lifetime of at most an
// hour; a refused one a printable one-line text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OAuthCheck.h"
#include "auth/TokenReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    THttpsClient::TResponse response;
    response.Status = data[0] & 1 ? 200 : 400;
    response.ContentType = "application/json";
    response.Body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const TDeviceAuthorization answer = TDeviceAuthorization::Parse(response);
        if (answer.DeviceCode.empty() || answer.UserCode.empty() || answer.VerificationUri.empty())
            __builtin_trap();
        if (answer.Interval < TDeviceAuthorization::MinInterval || answer.Interval > TDeviceAuthorization::MaxInterval)
            __builtin_trap();
        if (answer.ExpiresIn <= 0 || answer.ExpiresIn > TDeviceAuthorization::MaxLifetime)
            __builtin_trap();
        // What vloauth prints of it.
        if (!Printable(OneLine(answer.UserCode)) || !Printable(OneLine(answer.Message)))
            __builtin_trap();
    } catch (const EOAuthError& e) {
        if (!Printable(e.Message()) || e.Message().size() > 1200)
            __builtin_trap();
    }
    return 0;
}
