#include "delivery/DeliveryRoute.h"

#include <utility>

#include "auth/OAuthSettings.h"
#include "auth/TokenSource.h"
#include "delivery/MailApiRoute.h"
#include "delivery/MailPreparation.h"
#include "delivery/StartUpSettings.h"
#include "platform/os/Secrets.h"

TDeliveryRoute::TDeliveryRoute(TStartUpSettings& settings, TStatusHandler status, TStopCheck stopped)
    : m_server(settings.Server)
{
    m_smtp.ASCIIFilter = true;
    m_smtp.SetBufferChunk(8192);
    if (status)
        m_smtp.OnStatus = [status](TWireBase*, const std::string& text) { status(text); };
    if (settings.SecurityChecked) {
        m_smtp.Security = settings.SecurityMode;
        m_smtp.CAFile = settings.CAFile;
    }
    MailPreparation::PrepareClient(m_smtp, settings.Server, settings.Port, settings.UserName, settings.Password);

    // Settings that cannot be used send nothing: no token is ever asked for.
    if (!settings.Refusal.empty() || AuthMethodFromText(settings.Auth) != TAuthMethod::OAuth2)
        return;
    const std::string tokenCAFile = settings.OAuth.CAFile;
    // The source runs on the send worker: its progress goes where the
    // clients' does.
    m_tokens = std::make_unique<TTokenSource>(std::move(settings.OAuth), status);
    if (stopped)
        m_tokens->SetStopCheck(std::move(stopped));
    m_smtp.BearerSource = m_tokens.get();
    if (settings.OverMailApi())
        m_mailApi = std::make_unique<TMailApiRoute>(*settings.Delivery.MailApi, settings.ApiUrl, settings.GraphMailbox,
                                                    tokenCAFile, m_tokens.get(), std::move(status), m_smtp.XProgram,
                                                    [this] { return m_smtp.GetLocalName(); });
}

TDeliveryRoute::~TDeliveryRoute()
{
    WipeText(m_smtp.Password);
}

TMailSubmission& TDeliveryRoute::Submission()
{
    if (m_mailApi)
        return *m_mailApi->Submission;
    return m_smtpSubmission;
}

std::string TDeliveryRoute::Where() const
{
    if (m_mailApi)
        return m_mailApi->Named();
    return m_smtpSubmission.Where();
}

std::string TDeliveryRoute::ShownServer() const
{
    if (m_mailApi)
        return m_mailApi->Client->Host();
    return m_server;
}

TBearerSource* TDeliveryRoute::Tokens() const
{
    return m_tokens.get();
}
