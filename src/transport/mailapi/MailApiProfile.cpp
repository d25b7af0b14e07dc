#include "transport/mailapi/MailApiProfile.h"

#include <cassert>
#include <cstddef>

#include "base/Text.h"

namespace {

const TMailApiProfile Profiles[] = {
    {
        TMailApi::Graph,
        "Microsoft Graph",
        "Graph",
        // A path segment may keep "@" (RFC 3986 section 3.3), as Graph's
        // users/{userPrincipalName} shows it.
        "/users/{sender}/sendMail",
        "text/plain",
        true,
        GraphMaxBase64Bytes,
        202,
        false,
        "Graph's 202",
        TMailApiErrorShape::GraphCode,
        "Check the application's Mail.Send permission (admin consent given) and its application access policy or "
        "RBAC for Applications scope: it must allow the mailbox in \"E-Mail Address\".",
        "Check \"E-Mail Address\" (a mailbox of the tenant, with Exchange Online) and \"Graph URL\"; where the "
        "address is not the user's principal name, set \"Graph Mailbox\" to that name or the user's id.",
        "Check \"E-Mail Address\" and \"To Address\"; the API's message says what it refused.",
    },
    {
        TMailApi::Gmail,
        "the Gmail API",
        "Gmail",
        "/upload/gmail/v1/users/me/messages/send?uploadType=media",
        "message/rfc822",
        false,
        GmailMaxMessageBytes,
        200,
        true,
        "Gmail's 200 with the new message's id",
        TMailApiErrorShape::GoogleStatus,
        "Check that the Gmail API is enabled for the application's project and that \"OAuth2 Scope\" holds "
        "https://www.googleapis.com/auth/gmail.send (then sign in again with vloauth browser).",
        "Check \"Gmail URL\".",
        "Check \"E-Mail Address\" (the signed-in account or one of its send-as aliases) and \"To Address\"; the "
        "API's message says what it refused.",
    },
};

} // namespace

const TMailApiProfile& MailApiProfile(TMailApi api)
{
    const TMailApiProfile& profile = Profiles[static_cast<std::size_t>(api)];
    assert(profile.Api == api && "one row per API, in the enum's order");
    return profile;
}

std::uint64_t MailApiBodyBytes(TMailApi api, std::uint64_t messageBytes)
{
    return MailApiProfile(api).Base64 ? (messageBytes + 2) / 3 * 4 : messageBytes;
}

std::string MailApiSizeError(TMailApi api, std::uint64_t messageBytes)
{
    const TMailApiProfile& profile = MailApiProfile(api);
    const std::uint64_t body = MailApiBodyBytes(api, messageBytes);
    if (body <= profile.MaxBodyBytes)
        return {};
    const auto bytes = [](std::uint64_t n) {
        // IntToCommaText takes 32 bits; a message past 2 GB is not made here.
        return (n <= 0x7FFFFFFF ? IntToCommaText(static_cast<int32_t>(n)) : std::to_string(n)) + " bytes";
    };
    std::string text = "The message is " + bytes(messageBytes);
    if (profile.Base64)
        text += ", " + bytes(body) + " as base64,";
    text += std::string(" and ") + profile.Name + " takes at most " + bytes(profile.MaxBodyBytes);
    if (profile.Base64)
        text += " of base64 in one request";
    return text + "; it was not sent.";
}
