#pragma once

#include <QThread>

#include <cstdint>

class TWireMessage;
class TWireSMTP;

// The send worker: one attempt to deliver Message through Client on a thread
// of its own. Made suspended; Start() runs the attempt. The owner destroys it,
// and destruction waits for a body that still runs.
//
// Client and Message belong to the window; during the attempt only this
// thread uses them (apart from the window's Disconnect on Abort).
class SendMail : public QThread {
public:
    // kind 1: delivered, text nullptr; kind 2: failed, text the failure's
    // message ("" when it has none). Called on the worker's thread.
    using TCallback = void (*)(int16_t kind, const char* text);

    SendMail(TWireSMTP& client, TWireMessage& message, TCallback callback);
    ~SendMail() override;
    SendMail(const SendMail&) = delete;
    SendMail& operator=(const SendMail&) = delete;

    // Starts the body one priority step above normal; where the system does
    // not allow raising it the thread simply runs at normal priority.
    void Start();

    TWireSMTP& Client;
    TWireMessage& Message;
    TCallback Callback;

protected:
    void run() override;
};
