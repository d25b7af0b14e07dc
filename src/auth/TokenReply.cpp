#include "auth/TokenReply.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

#include "auth/OAuthSettings.h"
#include "base/Ascii.h"
#include "platform/os/Secrets.h"
#include "transport/smtp/SaslOAuth.h"

namespace {

using json = nlohmann::json;

// A description the provider chose goes into a window and a journal line:
// one line, and not without end.
std::string Shown(const std::string& text)
{
    // Counted in bytes after OneLine has run: a line of 1000 bytes comes out as 403, the three
    // dots included.
    constexpr std::size_t Limit = 400;
    std::string line = OneLine(text);
    if (line.size() > Limit)
        line = line.substr(0, Limit) + "...";
    return line;
}

// A field of the wrong type reads like a missing one: both {} and {"error": 5} give "" for
// "error", where get on a number would throw.
std::string StringField(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// Providers send expires_in as a number; some older ones as a decimal string.
std::optional<std::int64_t> SecondsField(const json& object, const char* name, std::int64_t limit)
{
    const auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    // A present but malformed value gives nullopt too, so callers treat it as if the provider had
    // left the field out.
    return ReadSeconds(*it, limit);
}

// The body as a JSON object; nullopt when it is not one.
std::optional<json> ParseObject(const std::string& body)
{
    // The last argument turns parse exceptions off: broken text comes back as a discarded value,
    // tested below. Valid JSON that is an array or a bare string is turned away as well, so the
    // field helpers can count on an object.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::string Kind(const std::string& contentType)
{
    return contentType.empty() ? "no content type" : Shown(contentType);
}

} // namespace

std::optional<std::int64_t> ReadSeconds(const json& value, std::int64_t limit)
{
    // This test has to come before is_number_integer, which is true for unsigned numbers as well:
    // read as int64, a count above INT64_MAX would turn negative and be rejected instead of being
    // held at the limit.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        // The comparison is made in unsigned, before the cast, so the cast meets only numbers that
        // fit. It relies on limit not being negative.
        return number > static_cast<std::uint64_t>(limit) ? limit : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < 0)
            return std::nullopt;
        return std::min(number, limit);
    }
    if (value.is_number_float()) {
        // NaN fails both tests; an infinity or 1e300 is held at the limit
        // before it meets an integer.
        const double number = value.get<double>();
        if (!(number >= 0))
            return std::nullopt;
        // Below the limit the cast drops the fraction, so 3599.9 reads as 3599.
        return number >= static_cast<double>(limit) ? limit : static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Digits only: "-5", " 60" and "3600.0" are all refused, not read in part.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        std::int64_t number = 0;
        for (const char digit : text) {
            // Tests whether number * 10 + digit would pass the limit, without computing it. With
            // limit 3600, "3601" arrives at its last digit with number 360, and 360 > (3600 - 1) /
            // 10 = 359 returns 3600; for "3600" the bound is 360, so the digit is taken. Returning
            // at once also ends the work on endless digits.
            if (number > (limit - (digit - '0')) / 10)
                return limit;
            number = number * 10 + (digit - '0');
        }
        return number;
    }
    return std::nullopt;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum can only overflow when both numbers have the same sign, so the sign of b alone tells
    // which end was passed.
    return b > 0 ? INT64_MAX : INT64_MIN;
}

std::string OAuthErrorText(const std::string& what, const std::string& error, const std::string& description)
{
    std::string text = what + ": " + Shown(error);
    if (!description.empty())
        text += ": " + Shown(description);
    // The text is never empty here, as it holds at least the ": " added above, so back() is valid.
    // A description that ends in a full stop, or was cut to "...", gets no further one.
    if (text.back() != '.')
        text += '.';
    return text;
}

// Does not throw for a refusal or an unreadable body; it leaves the verdict to Granted and Check.
// For a body that is no JSON object only Status and ContentType are filled, which is what Check
// needs for its message.
TTokenReply TTokenReply::Parse(const THttpsClient::TResponse& response)
{
    TTokenReply reply;
    reply.Status = response.Status;
    reply.ContentType = response.ContentType;
    std::optional<json> object = ParseObject(response.Body);
    if (!object)
        return reply;
    // The parsed copies of the tokens go as soon as they are read.
    struct TWipeStrings {
        // A reference to the parsed object, declared after it: locals are destroyed in reverse
        // order, so the wipe runs while the strings still exist, also when a read below throws.
        json& Object;
        ~TWipeStrings()
        {
            // get_ref reaches the string inside the object; get would return a copy and wipe only
            // that.
            for (auto& [name, value] : Object.items())
                if (value.is_string())
                    WipeText(value.get_ref<std::string&>());
        }
    } wipe{*object};
    reply.Json = true;
    reply.Error = StringField(*object, "error");
    // Kept as sent, so that SpecificRefusal can search all of it, even past the 400 bytes that
    // Shown lets through; OAuthErrorText shortens it for display.
    reply.Description = StringField(*object, "error_description");
    reply.AccessToken = StringField(*object, "access_token");
    reply.RefreshToken = StringField(*object, "refresh_token");
    // A lifetime of 90000 is held at 86400; a missing or malformed one stays nullopt, which does
    // not make the answer unusable.
    reply.ExpiresIn = SecondsField(*object, "expires_in", MaxLifetime);
    return reply;
}

bool TTokenReply::Granted() const
{
    // An empty refresh token passes, since providers need not rotate it. Check explains a failure
    // by going through these same conditions and takes its last message by elimination, so a
    // condition added here needs its own branch there.
    return Status == 200 && Error.empty() && IsBearerToken(AccessToken)
           && RefreshToken.size() <= TOAuthSettings::MaxSecretSize;
}


namespace {

// The pointers are borrowed. The table's point to literals, but SpecificRefusal sets Error from
// its argument, so such a refusal must not outlive that string; in Check it is the reply's own
// Error.
struct TRefusal {
    const char* Error;
    const char* Remedy; // appended to the message
    const char* Advice; // the journal's "what to check"
};

// Where a refusal has a known cause, the way out fits it better than the
// general one: Microsoft's AADSTS numbers in the description, and Google,
// whose device flow cannot grant the mail scopes at all.
std::optional<TRefusal> SpecificRefusal(const std::string& error, const std::string& description,
                                        const std::string& tokenUrl)
{
    // The number is looked for anywhere in the description. The two numbers tested differ in their
    // sixth digit (700021 against 700025), so neither matches inside the other and the order of
    // the tests does not matter.
    if (error == "invalid_client" && description.find("AADSTS7000218") != std::string::npos)
        return TRefusal{error.c_str(),
                        " Turn on \"Allow public client flows\" for the application (Authentication, Advanced "
                        "settings), or set its secret in \"OAuth2 Client Secret\".",
                        "The application is registered as confidential but signs in without a secret: turn on "
                        "\"Allow public client flows\" for it at the provider."};
    if (error == "invalid_client" && description.find("AADSTS700025") != std::string::npos)
        return TRefusal{error.c_str(), " Remove \"OAuth2 Client Secret\": the application is a public client.",
                        "A public (delegated) application takes no secret: clear \"OAuth2 Client Secret\"."};
    const std::string host = UrlHost(tokenUrl);
    // The leading dot demands a whole domain label: oauth2.googleapis.com matches, while a host
    // such as notgoogle.com does not.
    const bool google = EndsWithNoCase(host, ".googleapis.com") || EndsWithNoCase(host, ".google.com");
    if (error == "invalid_grant" && google)
        return TRefusal{error.c_str(),
                        " Sign in again with \"vloauth browser\" (Google's device flow cannot grant the mail "
                        "scopes).",
                        "Google no longer accepts the stored \"OAuth2 Refresh Token\": sign in again with "
                        "\"vloauth browser\" (a consent screen left in \"Testing\" lets refresh tokens die "
                        "after 7 days)."};
    return std::nullopt;
}

// The refusals no retry can mend: only a person (or a changed setting) can.
// temporarily_unavailable and the rest stay transient.
const TRefusal PermanentRefusals[] = {
    {"invalid_grant", " Sign in again with \"vloauth device\" or \"vloauth browser\".",
     "The provider no longer accepts the stored \"OAuth2 Refresh Token\" (or the grant): sign in again with "
     "vloauth."},
    {"invalid_client", " Check \"OAuth2 Client ID\" and \"OAuth2 Client Secret\".",
     "Check \"OAuth2 Client ID\" and \"OAuth2 Client Secret\" against the app registration at the provider."},
    {"interaction_required", " Sign in again with \"vloauth device\" or \"vloauth browser\".",
     "The provider wants the person back (multi-factor authentication or a Conditional Access policy): sign in "
     "again with vloauth."},
    {"consent_required", " Sign in again with vloauth and consent, or have an administrator consent for the "
                         "organisation.",
     "The application lacks consent for \"OAuth2 Scope\": sign in again with vloauth, or have an administrator "
     "grant consent."},
    {"invalid_scope", " Check \"OAuth2 Scope\".",
     "Check \"OAuth2 Scope\" against the permissions the application has at the provider."},
    {"unauthorized_client", " Check the application's permissions and allowed grants at the provider.",
     "Check \"OAuth2 Client ID\" and the application's permissions and allowed grants at the provider."},
};

} // namespace

// The tests run from the most telling to the least. The provider's error comes before the HTTP
// status, because OAuth refusals normally arrive with HTTP 400 and the status alone would hide the
// reason.
void TTokenReply::Check(const std::string& tokenUrl) const
{
    if (Granted())
        return;
    constexpr const char* Refused = "The OAuth2 token request was refused";
    if (!Error.empty()) {
        std::optional<TRefusal> refusal = SpecificRefusal(Error, Description, tokenUrl);
        // A specific refusal wins: once one is set, no row replaces it. Codes are compared
        // exactly, case included, and one that matches no row leaves refusal empty and so stays
        // transient.
        for (const TRefusal& known : PermanentRefusals) {
            if (!refusal && Error == known.Error)
                refusal = known;
        }
        if (refusal) {
            // OAuthErrorText ends its text with a full stop and each remedy starts with a blank,
            // so the two join as sentences.
            EOAuthError e(OAuthErrorText(Refused, Error, Description) + refusal->Remedy);
            e.MarkPermanent(refusal->Advice);
            throw e;
        }
        // Not marked permanent, so a later attempt may succeed. The status is added here because
        // no remedy explains the failure, as in "... was refused (HTTP 503):
        // temporarily_unavailable."
        throw EOAuthError(OAuthErrorText(Refused + std::string(" (HTTP ") + std::to_string(Status) + ")", Error,
                                         Description));
    }
    if (Status >= 300 && Status < 400)
        throw EOAuthError("The OAuth2 token endpoint answered HTTP " + std::to_string(Status)
                          + " (a redirect, which is not followed); check \"OAuth2 Token URL\".");
    if (Status != 200)
        throw EOAuthError("The OAuth2 token endpoint answered HTTP " + std::to_string(Status) + ".");
    // From here on the status is 200 and there is no error, so what failed is the content of the
    // answer.
    if (!Json)
        throw EOAuthError("The OAuth2 token endpoint's answer is not JSON (HTTP 200, " + Kind(ContentType) + ").");
    if (AccessToken.empty())
        throw EOAuthError("The OAuth2 token endpoint's answer holds no access_token.");
    // Neither is kept: the next attempt asks again.
    if (!IsBearerToken(AccessToken))
        throw EOAuthError("The OAuth2 token endpoint's access_token is not a usable bearer token (RFC 6750: letters, "
                          "digits and -._~+/ only, at most 16 KiB); it was not used.");
    // Reached by elimination: each other condition of Granted has been tested above, which leaves
    // the size of the refresh token.
    throw EOAuthError("The OAuth2 token endpoint's refresh_token is longer than 16 KiB; it was not used.");
}

// Unlike TTokenReply::Parse this throws for each unusable answer, so what it returns can be shown
// and polled with as it is. The body is tested before the status, so an HTML error page is
// reported with both its status and its content type.
TDeviceAuthorization TDeviceAuthorization::Parse(const THttpsClient::TResponse& response)
{
    const std::optional<json> object = ParseObject(response.Body);
    if (!object) {
        throw EOAuthError("The OAuth2 device authorization endpoint answered HTTP " + std::to_string(response.Status)
                          + " without JSON (" + Kind(response.ContentType) + ").");
    }
    const std::string error = StringField(*object, "error");
    if (!error.empty()) {
        throw EOAuthError(OAuthErrorText("The OAuth2 device authorization was refused", error,
                                         StringField(*object, "error_description")));
    }
    if (response.Status != 200)
        throw EOAuthError("The OAuth2 device authorization endpoint answered HTTP " + std::to_string(response.Status)
                          + ".");
    TDeviceAuthorization authorization;
    authorization.DeviceCode = StringField(*object, "device_code");
    authorization.UserCode = StringField(*object, "user_code");
    authorization.VerificationUri = StringField(*object, "verification_uri");
    // An older draft, still answered by some providers.
    if (authorization.VerificationUri.empty())
        authorization.VerificationUri = StringField(*object, "verification_url");
    authorization.Message = StringField(*object, "message");
    // RFC 8628 3.2: a code lives minutes, and 5 s is the interval to take
    // when none is given; a provider's larger numbers are held within an
    // hour and a minute, so that no wait overflows or never ends.
    authorization.ExpiresIn = SecondsField(*object, "expires_in", MaxLifetime).value_or(0);
    // Raised to 5 after SecondsField has capped it at 60: 0 becomes 5, 12 stays and 600 becomes
    // 60. A missing or malformed interval skips the assignment and keeps the member's default of
    // 5.
    if (const auto interval = SecondsField(*object, "interval", MaxInterval))
        authorization.Interval = std::max(*interval, MinInterval);
    // A missing expires_in was read as 0 above and fails here together with an explicit 0, as such
    // a code could not be polled for. Message is left out of the test because it is optional.
    if (authorization.DeviceCode.empty() || authorization.UserCode.empty() || authorization.VerificationUri.empty()
        || authorization.ExpiresIn <= 0) {
        throw EOAuthError("The OAuth2 device authorization answer lacks device_code, user_code, verification_uri "
                          "or expires_in.");
    }
    return authorization;
}
