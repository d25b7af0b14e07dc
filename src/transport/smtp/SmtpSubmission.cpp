#include "transport/smtp/SmtpSubmission.h"

#include "transport/smtp/WireSMTP.h"

void TSmtpSubmission::Connect()
{
    m_client.Connect();
}

void TSmtpSubmission::Send(TWireMessage& message)
{
    m_client.Send(message);
}

void TSmtpSubmission::Disconnect()
{
    m_client.Disconnect();
}

std::string TSmtpSubmission::Where() const
{
    return (m_client.Host.empty() ? std::string("localhost") : m_client.Host) + " port " +
           std::to_string(m_client.Port);
}
