#include "auth/TokenReply.h"

#include <nlohmann/json.hpp>

#include "base/Ascii.h"

namespace {

using json = nlohmann::json;

// A description the provider chose goes into a window and a journal line:
// one line, and not without end.
std::string Shown(const std::string& text)
{
    constexpr std::size_t Limit = 400;
    std::string line = OneLine(text);
    if (line.size() > Limit)
        line = line.substr(0, Limit) + "...";
    return line;
}

std::string StringField(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// Providers send expires_in as a number; some older ones as a decimal string.
std::optional<std::int64_t> SecondsField(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float())
        return static_cast<std::int64_t>(it->get<double>());
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(text);
    }
    return std::nullopt;
}

// The body as a JSON object; nullopt when it is not one.
std::optional<json> ParseObject(const std::string& body)
{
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

std::string OAuthErrorText(const std::string& what, const std::string& error, const std::string& description)
{
    std::string text = what + ": " + Shown(error);
    if (!description.empty())
        text += ": " + Shown(description);
    if (text.back() != '.')
        text += '.';
    return text;
}

TTokenReply TTokenReply::Parse(const THttpsClient::TResponse& response)
{
    TTokenReply reply;
    reply.Status = response.Status;
    reply.ContentType = response.ContentType;
    const std::optional<json> object = ParseObject(response.Body);
    if (!object)
        return reply;
    reply.Json = true;
    reply.Error = StringField(*object, "error");
    reply.Description = StringField(*object, "error_description");
    reply.AccessToken = StringField(*object, "access_token");
    reply.RefreshToken = StringField(*object, "refresh_token");
    reply.ExpiresIn = SecondsField(*object, "expires_in");
    return reply;
}

void TTokenReply::Check() const
{
    if (Granted())
        return;
    constexpr const char* Refused = "The OAuth2 token request was refused";
    if (!Error.empty()) {
        // The refusals no retry can mend, with what to do in the text and
        // the advice for the journal.
        static const struct {
            const char* Error;
            const char* Remedy;
            const char* Advice;
        } permanent[] = {
            {"invalid_grant", " Sign in again with \"vloauth device\" or \"vloauth browser\".",
             "The provider no longer accepts the stored \"OAuth2 Refresh Token\" (or the grant): "
             "sign in again with vloauth."},
            {"invalid_client", " Check \"OAuth2 Client ID\" and \"OAuth2 Client Secret\".",
             "Check \"OAuth2 Client ID\" and \"OAuth2 Client Secret\" against the app "
             "registration at the provider."},
        };
        for (const auto& refusal : permanent) {
            if (Error != refusal.Error)
                continue;
            EOAuthError e(OAuthErrorText(Refused, Error, Description) + refusal.Remedy);
            e.MarkPermanent(refusal.Advice);
            throw e;
        }
        throw EOAuthError(OAuthErrorText(Refused + std::string(" (HTTP ") + std::to_string(Status) + ")", Error,
                                         Description));
    }
    if (Status >= 300 && Status < 400)
        throw EOAuthError("The OAuth2 token endpoint answered HTTP " + std::to_string(Status)
                          + " (a redirect, which is not followed); check \"OAuth2 Token URL\".");
    if (Status != 200)
        throw EOAuthError("The OAuth2 token endpoint answered HTTP " + std::to_string(Status) + ".");
    if (!Json)
        throw EOAuthError("The OAuth2 token endpoint's answer is not JSON (HTTP 200, " + Kind(ContentType) + ").");
    throw EOAuthError("The OAuth2 token endpoint's answer holds no access_token.");
}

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
    authorization.ExpiresIn = SecondsField(*object, "expires_in").value_or(0);
    if (const auto interval = SecondsField(*object, "interval"); interval && *interval > 0)
        authorization.Interval = *interval;
    if (authorization.DeviceCode.empty() || authorization.UserCode.empty() || authorization.VerificationUri.empty()
        || authorization.ExpiresIn <= 0) {
        throw EOAuthError("The OAuth2 device authorization answer lacks device_code, user_code, verification_uri "
                          "or expires_in.");
    }
    return authorization;
}
