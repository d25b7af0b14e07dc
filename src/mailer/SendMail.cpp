#include "mailer/SendMail.h"

#include <cassert>
#include <exception>
#include <string>

#include "base/Exception.h"
#include "platform/events/ThreadPriority.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/MailSubmission.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireException.h"

SendMail::SendMail(TMailSubmission& client, TWireMessage& message, TCallback callback)
    : Client(client)
    , Message(message)
    , Callback(callback)
{
}

SendMail::~SendMail()
{
    if (m_thread.joinable())
        m_thread.join();
}

void SendMail::Start()
{
    assert(!m_thread.joinable() && "a worker runs one attempt");
    {
        std::lock_guard lock(m_lock);
        m_running = true;
    }
    m_thread = std::thread([this] {
        Run();
        std::lock_guard lock(m_lock);
        m_running = false;
        m_ended.notify_all();
    });
}

bool SendMail::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_ended.wait_for(lock, timeout, [this] { return !m_running; });
}

void SendMail::WindDown(TWindDown mode)
{
    while (!WaitFor(std::chrono::milliseconds(200))) {
        if (mode != TWindDown::CutConnection)
            continue;
        try {
            Client.Disconnect();
        } catch (...) {
        }
    }
}

void SendMail::Run()
{
    RaiseCurrentThreadPriority();

    TSendReport report{TSendReportKind::Failed, {}, {}, TFailureKind::Transient};
    try {
        Client.Connect();
        Client.Send(Message);
        Client.Disconnect();
        if (Callback)
            Callback({TSendReportKind::Delivered, {}, {}, TFailureKind::Transient});
        return;
    } catch (const Exception& e) {
        report = FailureReport(e, Client);
    } catch (const std::exception& e) {
        report.Text = report.JournalText = e.what();
    } catch (...) {
        // No message text: reported as the empty text.
    }
    try {
        Client.Disconnect();
    } catch (...) {
        // The attempt has failed already; its own error is the one to show.
    }
    if (Callback)
        Callback(report);
}

TSendReport SendMail::FailureReport(const Exception& failure, const TMailSubmission& client)
{
    TSendReport report{TSendReportKind::Failed, failure.Message(), failure.Message(), failure.Kind()};
    if (const auto* wire = dynamic_cast<const EWireException*>(&failure)) {
        // The journal gets a refusal of several lines whole: the reason is
        // often in the lines before the last.
        if (!wire->Reply.empty())
            report.JournalText = wire->Reply;
        report.JournalText += " (" + client.Where() + (wire->Detail.empty() ? "" : "; " + wire->Detail) + ")";
    }
    if (const auto* api = dynamic_cast<const EMailApiError*>(&failure)) {
        report.JournalText += " (" + client.Where() + ")";
        report.RetryAfter = api->RetryAfter.value_or(std::chrono::seconds(0));
    }
    if (failure.Kind() == TFailureKind::Permanent) {
        report.JournalText += " The refusal is permanent: it is not retried.";
        if (!failure.Advice().empty())
            report.JournalText += " " + failure.Advice();
    }
    return report;
}
