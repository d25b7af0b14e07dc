// A mail API's answer on arbitrary bytes: whatever the status, the
// Retry-After header and the body, the reading ends in a verdict, a wait
// that is never negative, and texts for the window and the journal that
// are one printable line of bounded length. The first byte picks the
// status and the API, the bytes up to the first NUL are the Retry-After
// value, and the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OAuthCheck.h"
#include "transport/mailapi/MailApiReply.h"

namespace {

constexpr long Statuses[] = {200, 202, 204, 400, 401, 403, 404, 408, 413, 429, 500, 502, 503, 504, 302, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TMailApi api = data[0] & 0x80 ? TMailApi::Gmail : TMailApi::Graph;
    const long status = Statuses[data[0] % (sizeof Statuses / sizeof Statuses[0])];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t nul = input.find('\0');
    const std::string retryAfter = input.substr(0, nul);
    const std::string body = nul == std::string::npos ? "" : input.substr(nul + 1);

    // 1 January 2026, and a "now" far out, where a date is always past.
    for (const std::int64_t now : {std::int64_t(1767225600), std::int64_t(1) << 40}) {
        const TMailApiReply reply = TMailApiReply::Parse(api, status, body, retryAfter, now);
        if (reply.RetryAfter && reply.RetryAfter->count() < 0)
            __builtin_trap();
        const std::string text = reply.Text(api);
        if (!Printable(text) || text.size() > 1000 || text.back() != '.')
            __builtin_trap();
        if (reply.Verdict == TMailApiReply::TVerdict::Permanent) {
            const std::string advice = reply.Advice(api);
            if (!Printable(advice) || advice.empty())
                __builtin_trap();
        }
        if (!Printable(reply.MessageId) || reply.MessageId.size() > 320)
            __builtin_trap();
    }
    return 0;
}
