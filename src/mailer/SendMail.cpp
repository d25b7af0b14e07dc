#include "mailer/SendMail.h"

#include <exception>
#include <string>

#include "transport/WireMessage.h"
#include "transport/WireSMTP.h"
#include "util/Exception.h"

SendMail::SendMail(TWireSMTP& client, TWireMessage& message, TCallback callback)
    : Client(client)
    , Message(message)
    , Callback(callback)
{
}

SendMail::~SendMail()
{
    wait();
}

void SendMail::Start()
{
    // On Linux this maps to the scheduler's priority range for the thread's
    // policy; with the default policy that range is empty and the request is
    // a silent no-op, which is what we want.
    start(QThread::HighPriority);
}

void SendMail::run()
{
    std::string failure;
    try {
        Client.Connect();
        Client.Send(Message);
        Client.Disconnect();
        if (Callback)
            Callback(1, nullptr);
        return;
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        // No message text: reported as the empty text.
    }
    try {
        Client.Disconnect();
    } catch (...) {
        // The attempt has failed already; its own error is the one to show.
    }
    if (Callback)
        Callback(2, failure.c_str());
}
