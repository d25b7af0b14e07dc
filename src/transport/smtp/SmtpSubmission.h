#pragma once

#include "transport/message/MailSubmission.h"

class TWireSMTP;

// The SMTP client as the send worker's "send this message" step.
class TSmtpSubmission : public TMailSubmission {
public:
    // client is not owned and must outlive this object.
    explicit TSmtpSubmission(TWireSMTP& client) : m_client(client) {}

    void Connect() override;
    void Send(TWireMessage& message) override;
    void Disconnect() override;
    // Host (or "localhost" when empty) + " port " + Port.
    std::string Where() const override;

private:
    TWireSMTP& m_client;
};
