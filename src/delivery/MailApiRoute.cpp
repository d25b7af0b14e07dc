#include "delivery/MailApiRoute.h"

TMailApiRoute::TMailApiRoute(TMailApi api, const std::string& url, const std::string& graphMailbox,
                             const std::string& caFile, TBearerSource* tokens, TMailApiClient::TStatusHandler status,
                             const std::string& xProgram, TMailApiSubmission::TLocalName localName)
{
    Client = std::make_unique<TMailApiClient>(api, url);
    if (api == TMailApi::Graph)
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
