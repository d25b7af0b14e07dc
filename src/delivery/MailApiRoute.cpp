#include "delivery/MailApiRoute.h"

#include <cassert>

TMailApi MailApiOf(TDelivery delivery)
{
    assert(delivery != TDelivery::Smtp && "SMTP has no mail API");
    return delivery == TDelivery::Graph ? TMailApi::Graph : TMailApi::Gmail;
}

TMailApiRoute::TMailApiRoute(TDelivery delivery, const std::string& url, const std::string& graphMailbox,
                             const std::string& caFile, TBearerSource* tokens, TMailApiClient::TStatusHandler status,
                             const std::string& xProgram, TMailApiSubmission::TLocalName localName)
{
    Client = std::make_unique<TMailApiClient>(MailApiOf(delivery), url);
    if (delivery == TDelivery::Graph)
        Client->Mailbox = graphMailbox;
    Client->UseHttps(caFile);
    Client->BearerSource = tokens;
    Client->OnStatus = std::move(status);
    Submission = std::make_unique<TMailApiSubmission>(*Client, xProgram, std::move(localName));
}

std::string TMailApiRoute::Named() const
{
    return Client->Host() + " (" + MailApiName(Client->Api()) + ")";
}
