// A mail API's answer on arbitrary bytes: whatever the status, the
// Retry-After header, the body and its content type, the reading ends in a
// verdict, a wait that is never negative, and texts for the window and the
// journal that are one printable line of bounded length; a delivery is
// never read from a status other than the API's own acceptance. The first
// byte picks the status and the API (0x80) and whether the body was cut at
// the cap (0x40); the bytes up to the first NUL are the Retry-After value,
// those up to the next NUL the body, and the rest the content type.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OAuthCheck.h"
#include "transport/mailapi/MailApiReply.h"

namespace {

constexpr long Statuses[] = {200, 202, 204, 400, 401, 403, 404, 408, 413, 429, 500, 502, 503, 504, 302, 0,
                             409, 415, 423, 507, 501, 509, 422, 599};

// The field of input that starts at `from` and ends at the next NUL (or at
// the end); from moves past that NUL.
std::string Field(const std::string& input, std::size_t& from)
{
    if (from > input.size())
        return {};
    const std::size_t nul = input.find('\0', from);
    const std::string field = input.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
    from = nul == std::string::npos ? input.size() + 1 : nul + 1;
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TMailApi api = data[0] & 0x80 ? TMailApi::Gmail : TMailApi::Graph;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    TMailApiAnswer answer;
    answer.Status = Statuses[data[0] % (sizeof Statuses / sizeof Statuses[0])];
    answer.Truncated = (data[0] & 0x40) != 0;
    std::size_t from = 0;
    answer.RetryAfter = Field(input, from);
    answer.Body = Field(input, from);
    answer.ContentType = from <= input.size() ? input.substr(from) : "";

    // 1 January 2026, and a "now" far out, where a date is always past.
    for (const std::int64_t now : {std::int64_t(1767225600), std::int64_t(1) << 40}) {
        const TMailApiReply reply = TMailApiReply::Parse(api, answer, now);
        if (reply.RetryAfter && reply.RetryAfter->count() < 0)
            __builtin_trap();
        if (reply.Verdict == TMailApiReply::TVerdict::Delivered &&
            answer.Status != MailApiProfile(api).AcceptedStatus)
            __builtin_trap();
        const std::string text = reply.Text();
        if (!Printable(text) || text.size() > 1500 || text.back() != '.')
            __builtin_trap();
        if (reply.Verdict == TMailApiReply::TVerdict::Permanent || reply.Verdict == TMailApiReply::TVerdict::TokenRefused) {
            const std::string advice = reply.Advice();
            if (!Printable(advice) || advice.empty())
                __builtin_trap();
        }
        if (!Printable(reply.MessageId) || reply.MessageId.size() > 320)
            __builtin_trap();
    }
    return 0;
}
