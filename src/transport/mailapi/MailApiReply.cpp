#include "transport/mailapi/MailApiReply.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/Ascii.h"

namespace {

using json = nlohmann::json;
using TVerdict = TMailApiReply::TVerdict;

// The API's words go into a window and a journal line: one line, and not
// without end.
constexpr std::size_t MaxShown = 300;

std::string Shown(std::string text)
{
    text = OneLine(std::move(text));
    if (text.size() <= MaxShown)
        return text;
    // Never half a UTF-8 character: back off over continuation bytes to the
    // start of the character that does not fit.
    std::size_t cut = MaxShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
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

unsigned MonthNumber(const char* name)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned i = 0; i < 12; ++i) {
        if (std::strcmp(name, months[i]) == 0)
            return i + 1;
    }
    return 0;
}

// Unix seconds of a broken-down UTC time; nullopt when a field is out of
// range.
std::optional<std::int64_t> UnixTime(int year, unsigned month, int day, int hour, int minute, int second)
{
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second;
}

// The year a two-digit RFC 850 year stands for: RFC 9110 section 5.6.7
// reads one that would lie more than 50 years ahead as the latest past year
// with those digits.
int FullYear(int twoDigits, std::int64_t now)
{
    const std::int64_t days = now / 86400;
    // Accurate to a day, which is all a century choice needs.
    const int thisYear = static_cast<int>(1970 + (days * 400) / 146097);
    int year = thisYear / 100 * 100 + twoDigits;
    if (year > thisYear + 50)
        year -= 100;
    return year;
}

// The three HTTP-date forms of RFC 9110 section 5.6.7, each matched whole.
std::optional<std::int64_t> HttpDate(const std::string& text, std::int64_t now)
{
    char weekday[10] = {};
    char month[4] = {};
    char zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    const auto whole = [&](int fields, int expected) {
        return fields == expected && static_cast<std::size_t>(consumed) == text.size();
    };
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    if (whole(std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, month,
                          &year, &hour, &minute, &second, zone, &consumed),
              8) &&
        std::strcmp(zone, "GMT") == 0)
        return UnixTime(year, MonthNumber(month), day, hour, minute, second);
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
    consumed = 0;
    if (whole(std::sscanf(text.c_str(), "%9[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, month,
                          &year, &hour, &minute, &second, zone, &consumed),
              8) &&
        std::strcmp(zone, "GMT") == 0 && year >= 0)
        return UnixTime(FullYear(year, now), MonthNumber(month), day, hour, minute, second);
    // asctime: "Sun Nov  6 08:49:37 1994".
    consumed = 0;
    if (whole(std::sscanf(text.c_str(), "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour,
                          &minute, &second, &year, &consumed),
              7))
        return UnixTime(year, MonthNumber(month), day, hour, minute, second);
    return std::nullopt;
}

// "Retry after 2026-12-18T18:03:15.961Z" in the text of a Gmail answer: the
// time the limit lifts, as Gmail names it when it sends no header. A
// fraction of a second counts as a whole one.
std::optional<std::int64_t> RetryAfterInMessage(const std::string& message)
{
    const std::size_t at = message.find("Retry after ");
    if (at == std::string::npos)
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    const char* text = message.c_str() + at + std::strlen("Retry after ");
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) != 6)
        return std::nullopt;
    text += consumed;
    bool fraction = false;
    if (*text == '.') {
        for (++text; std::isdigit(static_cast<unsigned char>(*text)); ++text)
            fraction = fraction || *text != '0';
    }
    if (*text != 'Z' || month < 1)
        return std::nullopt;
    const std::optional<std::int64_t> when =
        UnixTime(year, static_cast<unsigned>(month), day, hour, minute, second);
    if (!when)
        return std::nullopt;
    return *when + (fraction ? 1 : 0);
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

// "text/html; charset=UTF-8" -> "text/html".
std::string MediaTypeOf(const std::string& contentType)
{
    std::string type(Trim(std::string_view(contentType).substr(0, contentType.find(';'))));
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Shown(std::move(type));
}

// Gmail's usage limits (errors[].reason), as its documentation names them:
// the per-user and per-project rate limits pass within minutes, whatever
// status carries them (403 or 429); the project's daily limit does not pass
// within a run.
bool IsRateLimit(const std::string& reason)
{
    return reason == "userRateLimitExceeded" || reason == "rateLimitExceeded";
}
bool IsDailyLimit(const std::string& reason)
{
    return reason == "dailyLimitExceeded";
}

// What a later attempt within the run can expect, status by status, as
// Graph's and Gmail's error tables describe them.
TVerdict ByStatus(long status)
{
    switch (status) {
    case 408: // the request took too long: a later one may not
    case 409: // a conflict with the current state, which passes (Graph: repeat after a delay)
    case 423: // the resource is locked for now
    case 425:
    case 429: // throttled
    case 509: // bandwidth limit: throttled
        return TVerdict::Retry;
    case 501: // not implemented: no later attempt changes that
    case 507: // the mailbox's storage quota is reached: someone must make room
        return TVerdict::Permanent;
    default:
        break;
    }
    // Any other client error (400, 403, 404, 413, 415 "the content type is
    // not supported", ...) refuses this very request, and a retry sends the
    // same; any other server error may pass.
    return status >= 400 && status <= 499 ? TVerdict::Permanent : TVerdict::Retry;
}

} // namespace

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
    const std::optional<std::int64_t> at = HttpDate(text, now);
    if (!at)
        return std::nullopt;
    return std::chrono::seconds(*at > now ? *at - now : 0);
}

TMailApiReply TMailApiReply::Parse(TMailApi api, const TMailApiAnswer& answer, std::int64_t now)
{
    const TMailApiProfile& profile = MailApiProfile(api);
    TMailApiReply reply;
    reply.Api = api;
    reply.Status = answer.Status;
    reply.MediaType = MediaTypeOf(answer.ContentType);
    reply.RetryAfter = RetryAfterFromText(answer.RetryAfter, now);
    bool dailyLimit = false;
    bool rateLimit = false;
    std::optional<std::int64_t> retryAt;
    const json value = json::parse(answer.Body, nullptr, false);
    if (!value.is_discarded() && value.is_object()) {
        reply.MessageId = Shown(StringOrNumber(value, "id"));
        const auto error = value.find("error");
        if (error != value.end() && error->is_object()) {
            std::string code;
            if (profile.ErrorShape == TMailApiErrorShape::GoogleStatus)
                code = StringOrNumber(*error, "status");
            if (code.empty())
                code = StringOrNumber(*error, "code");
            reply.ErrorCode = Shown(code);
            const std::string message = StringOrNumber(*error, "message");
            reply.ErrorMessage = Shown(message);
            retryAt = RetryAfterInMessage(message);
            const auto errors = error->find("errors");
            if (profile.ErrorShape == TMailApiErrorShape::GoogleStatus && errors != error->end() &&
                errors->is_array()) {
                for (const json& item : *errors) {
                    if (!item.is_object())
                        continue;
                    const std::string reason = StringOrNumber(item, "reason");
                    if (reply.Reason.empty() || IsRateLimit(reason) || IsDailyLimit(reason))
                        reply.Reason = Shown(reason);
                    rateLimit = rateLimit || IsRateLimit(reason);
                    dailyLimit = dailyLimit || IsDailyLimit(reason);
                    if (!retryAt)
                        retryAt = RetryAfterInMessage(StringOrNumber(item, "message"));
                }
            }
        }
    }
    if (!reply.RetryAfter && retryAt)
        reply.RetryAfter = std::chrono::seconds(*retryAt > now ? *retryAt - now : 0);

    if (answer.Status == profile.AcceptedStatus) {
        // Gmail names the message it made. An answer over the size cap is
        // judged by its status line and type: its id may lie past the part
        // that was read.
        const bool proven = !profile.NeedsId || !reply.MessageId.empty() ||
                            (answer.Truncated && reply.MediaType == "application/json");
        if (proven) {
            reply.Verdict = TVerdict::Delivered;
            return reply;
        }
    }
    if (answer.Status < 400) {
        // A 204, a filtering proxy's 200 page, a redirect: nothing refused,
        // nothing accepted either. The message may be tried again.
        reply.Unconfirmed = true;
        reply.Verdict = TVerdict::Retry;
    } else if (answer.Status == 401) {
        reply.Verdict = TVerdict::TokenRefused;
    } else if (dailyLimit) {
        reply.Verdict = TVerdict::Permanent;
    } else if (rateLimit) {
        reply.Verdict = TVerdict::Retry;
    } else {
        reply.Verdict = ByStatus(answer.Status);
    }
    return reply;
}

std::string TMailApiReply::Text() const
{
    const TMailApiProfile& profile = MailApiProfile(Api);
    // The text opens a sentence: "The Gmail API refused ...".
    std::string name = profile.Name;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const std::string status = std::to_string(Status);
    if (Unconfirmed)
        return name + " answered " + status + " " + (MediaType.empty() ? "without a content type" : MediaType) +
               ", not " + profile.Acceptance + "; the message is not confirmed as sent.";
    std::string text = name + " refused the message (HTTP " + status;
    if (!ErrorCode.empty() && ErrorCode != status)
        text += " " + ErrorCode;
    if (!Reason.empty())
        text += " " + Reason;
    if (!ErrorMessage.empty())
        text += ": " + ErrorMessage;
    text += ")";
    if (RetryAfter)
        text += "; it asked to wait " + std::to_string(RetryAfter->count()) + " s";
    return text + ".";
}

std::string TMailApiReply::Advice() const
{
    const TMailApiProfile& profile = MailApiProfile(Api);
    if (IsDailyLimit(Reason))
        return "The daily limit of the application's project in " + std::string(profile.Name) +
               " is used up; it lifts the next day, or raise the project's quota in its cloud console.";
    switch (Status) {
    case 401:
        return "A fresh token was refused as well: check \"OAuth2 Scope\" (it must grant " +
               std::string(profile.Name) + "'s send permission) and the application's consent; vloauth check "
               "--send tests both.";
    case 403:
        return profile.ForbiddenAdvice;
    case 404:
        return profile.NotFoundAdvice;
    case 413:
        return "The message is too large for " + std::string(profile.Name) +
               "; \"MP3 Max Size\" can make a voice message smaller.";
    case 415:
        return "The address took no message of type " + std::string(profile.ContentType) + ": check \"" +
               profile.ShortName + " URL\".";
    case 507:
        return "The mailbox of \"E-Mail Address\" is full (the API keeps a copy of what it sends): make room in it.";
    default:
        return profile.RefusedAdvice;
    }
}

TGraphStep TGraphStep::Parse(const std::string& body)
{
    TGraphStep step;
    const json answer = json::parse(body, nullptr, false);
    if (!answer.is_object())
        return step;
    auto text = [&answer](const char* name) {
        const auto value = answer.find(name);
        return value != answer.end() && value->is_string() ? value->get<std::string>() : std::string();
    };
    step.Id = text("id");
    step.UploadUrl = text("uploadUrl");
    const auto ranges = answer.find("nextExpectedRanges");
    if (ranges == answer.end() || !ranges->is_array() || ranges->empty() || !(*ranges)[0].is_string())
        return step;
    const std::string& range = (*ranges)[0].get_ref<const std::string&>();
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(range.data(), range.data() + range.size(), start);
    if (error == std::errc() && end != range.data() && end != range.data() + range.size() && *end == '-')
        step.NextExpected = start;
    return step;
}
