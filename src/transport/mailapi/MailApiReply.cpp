#include "transport/mailapi/MailApiReply.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/Ascii.h"
#include "base/Text.h"

namespace {

using json = nlohmann::json;

// The API's words go into a window and a journal line: one line, and not
// without end.
constexpr std::size_t MaxShown = 300;

std::string Shown(std::string text)
{
    text = OneLine(std::move(text));
    if (text.size() > MaxShown)
        text = text.substr(0, MaxShown) + "...";
    return text;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> ImfFixdate(const std::string& text)
{
    char weekday[4] = {};
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char zone[4] = {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, month,
                    &year, &hour, &minute, &second, zone, &consumed) != 8 ||
        static_cast<std::size_t>(consumed) != text.size() || std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned monthNumber = 0;
    for (unsigned i = 0; i < 12; ++i) {
        if (EqualsNoCase(month, months[i]))
            monthNumber = i + 1;
    }
    if (monthNumber == 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, monthNumber, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string StringOrNumber(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    return {};
}

} // namespace

const char* MailApiName(TMailApi api)
{
    return api == TMailApi::Graph ? "Microsoft Graph" : "the Gmail API";
}

std::uint64_t MailApiBodyBytes(TMailApi api, std::uint64_t messageBytes)
{
    return api == TMailApi::Graph ? (messageBytes + 2) / 3 * 4 : messageBytes;
}

std::string MailApiSizeError(TMailApi api, std::uint64_t messageBytes)
{
    const std::uint64_t body = MailApiBodyBytes(api, messageBytes);
    const std::uint64_t limit = api == TMailApi::Graph ? GraphMaxBase64Bytes : GmailMaxMessageBytes;
    if (body <= limit)
        return {};
    const auto bytes = [](std::uint64_t n) {
        // IntToCommaText takes 32 bits; a message past 2 GB is not made here.
        return (n <= 0x7FFFFFFF ? IntToCommaText(static_cast<int32_t>(n)) : std::to_string(n)) + " bytes";
    };
    if (api == TMailApi::Graph)
        return "The message is " + bytes(messageBytes) + ", " + bytes(body) +
               " as base64, and Microsoft Graph takes at most " + bytes(limit) + " of base64 in one request; it "
               "was not sent.";
    return "The message is " + bytes(messageBytes) + ", and the Gmail API takes at most " + bytes(limit) +
           "; it was not sent.";
}

std::optional<std::chrono::seconds> RetryAfterFromText(const std::string& value, std::int64_t now)
{
    const std::string text(Trim(value));
    if (text.empty())
        return std::nullopt;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // Past any watchdog anyway; kept from overflowing.
        if (text.size() > 9)
            return std::chrono::seconds(999999999);
        return std::chrono::seconds(std::stoll(text));
    }
    const std::optional<std::int64_t> at = ImfFixdate(text);
    if (!at)
        return std::nullopt;
    return std::chrono::seconds(*at > now ? *at - now : 0);
}

TMailApiReply TMailApiReply::Parse(TMailApi api, long status, const std::string& body, const std::string& retryAfter,
                                   std::int64_t now)
{
    TMailApiReply reply;
    reply.Status = status;
    reply.RetryAfter = RetryAfterFromText(retryAfter, now);
    const json value = json::parse(body, nullptr, false);
    if (!value.is_discarded() && value.is_object()) {
        reply.MessageId = Shown(StringOrNumber(value, "id"));
        const auto error = value.find("error");
        if (error != value.end() && error->is_object()) {
            // Graph: {"error":{"code":"ErrorAccessDenied","message":...}};
            // Gmail: {"error":{"code":403,"message":...,"status":"PERMISSION_DENIED"}}.
            std::string code = StringOrNumber(*error, "status");
            if (code.empty())
                code = StringOrNumber(*error, "code");
            reply.ErrorCode = Shown(code);
            reply.ErrorMessage = Shown(StringOrNumber(*error, "message"));
        }
    }

    if (status >= 200 && status <= 299) {
        // Gmail names the message it made; an answer without that is no
        // proof of a delivery.
        reply.Verdict = api == TMailApi::Gmail && reply.MessageId.empty() ? TVerdict::Retry : TVerdict::Delivered;
    } else if (status == 401) {
        reply.Verdict = TVerdict::TokenRefused;
    } else if (status == 400 || status == 403 || status == 404 || status == 413) {
        reply.Verdict = TVerdict::Permanent;
    } else {
        reply.Verdict = TVerdict::Retry;
    }
    return reply;
}

std::string TMailApiReply::Text(TMailApi api) const
{
    // The text opens a sentence: "The Gmail API refused ...".
    std::string name = MailApiName(api);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (Status >= 200 && Status <= 299)
        return name + " answered HTTP " + std::to_string(Status) +
               " without the new message's id; the delivery is not confirmed.";
    std::string text = name + " refused the message (HTTP " + std::to_string(Status);
    if (!ErrorCode.empty())
        text += " " + ErrorCode;
    if (!ErrorMessage.empty())
        text += ": " + ErrorMessage;
    text += ")";
    if (RetryAfter)
        text += "; it asked to wait " + std::to_string(RetryAfter->count()) + " s";
    return text + ".";
}

std::string TMailApiReply::Advice(TMailApi api) const
{
    if (Status == 413)
        return "The message is too large for " + std::string(MailApiName(api)) +
               "; \"MP3 Max Size\" can make a voice message smaller.";
    if (api == TMailApi::Graph) {
        if (Status == 403)
            return "Check the application's Mail.Send permission (admin consent given) and its application access "
                   "policy or RBAC for Applications scope: it must allow the mailbox in \"E-Mail Address\".";
        if (Status == 404)
            return "Check \"E-Mail Address\" (a mailbox of the tenant, with Exchange Online) and \"Graph URL\"; where "
                   "the address is not the user's principal name, set \"Graph Mailbox\" to that name or the user's id.";
        return "Check \"E-Mail Address\" and \"To Address\"; the API's message says what it refused.";
    }
    if (Status == 403)
        return "Check that the Gmail API is enabled for the application's project and that \"OAuth2 Scope\" holds "
               "https://www.googleapis.com/auth/gmail.send (then sign in again with vloauth browser).";
    if (Status == 404)
        return "Check \"Gmail URL\".";
    return "Check \"E-Mail Address\" (the signed-in account or one of its send-as aliases) and \"To Address\"; "
           "the API's message says what it refused.";
}
