#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transport/mailapi/MailApiClient.h"
#include "transport/mailapi/MailApiSubmission.h"

class TBearerSource;

// A mail API as the send step, set up the one way vlmail and `vloauth check
// --send` both send: the API of a Graph or Gmail delivery at its address,
// over HTTPS trusting "OAuth2 CA File" with the token endpoint's TLS rules,
// with the run's bearer tokens and progress texts.
struct TMailApiRoute {
    // api at url (DeliverySettings::ApiUrl); graphMailbox "Graph Mailbox"
    // (TMailApiClient::Mailbox; "" for the sender's address). tokens (not
    // owned) must outlive the route. status gets the client's progress
    // texts; xProgram and localName as TMailApiSubmission takes them.
    TMailApiRoute(TMailApi api, const std::string& url, const std::string& graphMailbox, const std::string& caFile,
                  TBearerSource* tokens, TMailApiClient::TStatusHandler status, const std::string& xProgram,
                  TMailApiSubmission::TLocalName localName);

    // "graph.microsoft.com (Microsoft Graph)".
    std::string Named() const;

    std::unique_ptr<TMailApiClient> Client;
    std::unique_ptr<TMailApiSubmission> Submission; // over Client
};
