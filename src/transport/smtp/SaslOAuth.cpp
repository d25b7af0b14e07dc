#include "transport/smtp/SaslOAuth.h"

#include "base/Ascii.h"
#include "transport/message/WireEncoder.h"
#include "transport/smtp/WireException.h"

namespace {

constexpr char Separator = '\x01';

// RFC 5801 section 4: "," and "=" in the authorization identity of the
// GS2 header are written as "=2C" and "=3D".
std::string SaslName(std::string_view user)
{
    std::string out;
    for (char c : user) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

} // namespace

bool IsBearerToken(std::string_view token)
{
    if (token.empty() || token.size() > MaxBearerTokenSize)
        return false;
    const std::size_t padding = token.size() - (token.find_last_not_of('=') + 1);
    if (padding == token.size())
        return false;
    for (const char c : token.substr(0, token.size() - padding)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                        || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<TSaslOAuth> TSaslOAuth::Choose(std::string_view offered)
{
    bool xoauth2 = false;
    bool oauthbearer = false;
    std::size_t at = 0;
    while (at < offered.size()) {
        std::size_t end = offered.find(' ', at);
        if (end == std::string_view::npos)
            end = offered.size();
        const std::string mechanism = AsciiUppered(offered.substr(at, end - at));
        xoauth2 = xoauth2 || mechanism == "XOAUTH2";
        oauthbearer = oauthbearer || mechanism == "OAUTHBEARER";
        at = end + 1;
    }
    if (xoauth2)
        return TSaslOAuth(TMechanism::XOAuth2);
    if (oauthbearer)
        return TSaslOAuth(TMechanism::OAuthBearer);
    return std::nullopt;
}

const char* TSaslOAuth::Name() const
{
    return m_mechanism == TMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::string TSaslOAuth::InitialResponse(const std::string& user, const std::string& host, int32_t port,
                                        const std::string& token) const
{
    // A setting no retry can mend; a bad token may be the provider's slip.
    if (HasAsciiControl(user))
        ThrowPermanent(EWireAuthError("The user name holds a control character; it cannot be sent in an OAuth 2.0 "
                                      "sign-in."),
                       "Check \"User Name\".");
    if (HasAsciiControl(host))
        ThrowPermanent(EWireAuthError("The server name holds a control character; it cannot be sent in an OAuth "
                                      "2.0 sign-in."),
                       "Check \"Server\".");
    if (!IsBearerToken(token))
        throw EWireAuthError("The access token from the provider is not a valid bearer token (empty, longer than "
                             "16 KiB, or with characters RFC 6750 does not allow).");
    const std::string bearer = "auth=Bearer " + token;
    std::string message;
    if (m_mechanism == TMechanism::XOAuth2) {
        message = "user=" + user + Separator + bearer + Separator + Separator;
    } else {
        message = "n,a=" + SaslName(user) + "," + Separator + "host=" + host + Separator +
                  "port=" + std::to_string(port) + Separator + bearer + Separator + Separator;
    }
    return TWireEncoder::EncodeLine(message);
}

std::string TSaslOAuth::ChallengeAnswer() const
{
    return m_mechanism == TMechanism::XOAuth2 ? std::string() : TWireEncoder::EncodeLine(std::string(1, Separator));
}
