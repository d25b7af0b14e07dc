#include "delivery/SendTestMessage.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "base/Exception.h"
#include "delivery/DeliveryRoute.h"
#include "delivery/MailPreparation.h"
#include "delivery/StartUpSettings.h"
#include "platform/os/ErrorText.h"
#include "platform/os/HostName.h"
#include "platform/os/StopSignalFlag.h"
#include "transport/smtp/WireException.h"
#include "transport/message/WireMessage.h"

namespace {

std::string LocalHostName()
{
    std::string name;
    int error = 0;
    if (!GetLocalHostName(name, error))
        throw Exception("The local host name cannot be read: " + ErrorText(error) + ".");
    return name;
}

std::string Body(const std::string& host, const std::string& date, const std::string& route)
{
    return "This is a test message from vlmail on " + host + ".\n"
           "\"vloauth check --send\" sent it on " + date + "\n"
           "through " + route + " to test the delivery settings.\n"
           "If it arrived, vlmail can deliver its reports here.";
}

std::string Recipients(const TStrings& to)
{
    std::string text;
    for (const std::string& recipient : to)
        text += (text.empty() ? "" : ", ") + recipient;
    return text;
}

// The transport's or the API's own words, where the message went and the
// command refused, and for a refusal no retry can mend the setting to
// check.
std::string FailureText(const Exception& failure, const TMailSubmission& submission)
{
    std::string text = "The test message was not sent: " + failure.Message();
    if (const auto* wire = dynamic_cast<const EWireException*>(&failure))
        text += " (" + submission.Where() + (wire->Detail.empty() ? "" : "; " + wire->Detail) + ").";
    if (failure.Kind() == TFailureKind::Permanent && !failure.Advice().empty())
        text += " " + failure.Advice();
    return text;
}

// One attempt, on a thread of its own: a connection or a request can wait
// for minutes, and Ctrl-C must end it at once. The submission's Disconnect
// cuts whatever runs from another thread; it is repeated while the attempt
// lasts, so that a connection opened after the stop is cut too.
void Deliver(TMailSubmission& submission, TWireMessage& message)
{
    std::exception_ptr failure;
    std::atomic<bool> ended{false};
    std::thread attempt([&] {
        try {
            submission.Connect();
            submission.Send(message);
            submission.Disconnect();
        } catch (...) {
            failure = std::current_exception();
            submission.Disconnect();
        }
        ended.store(true);
    });
    while (!ended.load()) {
        if (StopRequested())
            submission.Disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    attempt.join();
    if (!failure)
        return;
    if (StopRequested())
        throw Exception("The test was stopped before the message was accepted.");
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        throw Exception(FailureText(e, submission));
    }
}

} // namespace

std::string SendTestMessage(const std::function<void(const std::string&)>& status)
{
    TStartUpSettings settings;
    settings.ReadForSendCheck();
    const std::string host = LocalHostName();

    // vlmail's delivery, with Ctrl-C for its Abort button.
    TDeliveryRoute route(settings, status, StopRequested);
    const std::string where = route.Where();

    TWireMessage message;
    message.UseNowForDate = false;
    // A zone that cannot be read dates the message in UTC, as vlmail does.
    MailPreparation::DateMessage(message);
    MailPreparation::PrepareMessage(message, settings.Address, "Test message from vlmail on " + host,
                                    Body(host, message.HeaderValue("Date"), where));
    MailPreparation::AddRecipients(message, settings.ToAddress);
    Deliver(route.Submission(), message);
    return "Test message sent to " + Recipients(message.Too) + " through " + where;
}
