#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TWireMessage;

// A send worker's result.
enum class TSendResult : int16_t { Delivered = 1, Failed = 2 };
class TWireSMTP;

// The send worker: one attempt to deliver Message through Client on a thread
// of its own. Made suspended; Start() runs the attempt. The owner destroys it,
// and destruction waits for a body that still runs.
//
// Client and Message belong to the window; during the attempt only this
// thread uses them (apart from the window's Disconnect on Abort).
class SendMail {
public:
    // Delivered: text nullptr; Failed: text the failure's message ("" when
    // it has none). Called on the worker's thread.
    using TCallback = void (*)(TSendResult result, const char* text);

    SendMail(TWireSMTP& client, TWireMessage& message, TCallback callback);
    ~SendMail(); // joins the thread
    SendMail(const SendMail&) = delete;
    SendMail& operator=(const SendMail&) = delete;

    // Starts the body, asking for one priority step above normal; where the
    // system does not allow raising it the thread runs at normal priority.
    // Called once.
    void Start();
    // true once the body has ended (or when it was never started); false
    // when it still runs after timeout.
    bool WaitFor(std::chrono::milliseconds timeout);

    TWireSMTP& Client;
    TWireMessage& Message;
    TCallback Callback;

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_running = false; // guarded by m_lock
    std::thread m_thread;
};
