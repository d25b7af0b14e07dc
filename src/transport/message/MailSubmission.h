#pragma once

#include <string>

class TWireMessage;

// The one "send this message" step the send worker runs, whichever way the
// message leaves (the SMTP client, or a mail API over HTTPS): so the run
// policy, the window and the files never learn which delivery ran.
class TMailSubmission {
public:
    virtual ~TMailSubmission() = default;

    // Opens what the delivery needs, reporting its progress. Throws
    // Exception (user-facing text; Permanent with advice where no retry can
    // mend it).
    virtual void Connect() = 0;
    // Delivers message. Throws as Connect.
    virtual void Send(TWireMessage& message) = 0;
    // Ends the delivery. Safe from another thread while Connect or Send
    // runs (Abort): the operation under way then fails at once. Never throws.
    virtual void Disconnect() = 0;
    // Where the message goes, for the journal: "mail.example.com port 587",
    // "graph.microsoft.com".
    virtual std::string Where() const = 0;
};
