#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/Exception.h"

class TMailSubmission;
class TWireMessage;

// A send worker's result.
enum class TSendResult : int16_t { Delivered = 1, Failed = 2 };

// What a send worker hands to the window: a status text of the SMTP client,
// or the attempt's result.
enum class TSendReportKind { Status, Delivered, Failed };
struct TSendReport {
    TSendReportKind Kind = TSendReportKind::Status;
    // The status text, or the failure's message as the window shows it.
    std::string Text;
    // Failed: Text and what the journal adds: where (server and port) and
    // what (the command refused, a hint), and for a permanent refusal that
    // it is not retried and the advice naming the setting to check.
    std::string JournalText;
    // Failed: whether another attempt could succeed.
    TFailureKind Failure = TFailureKind::Transient;
    // Failed: how long the server asked to be left alone (a mail API's
    // Retry-After); 0 when it did not say.
    std::chrono::seconds RetryAfter{0};
};

// The send worker: one attempt to deliver Message through Client (the SMTP
// client or a mail API, behind the one submission step) on a thread of its
// own. Made suspended; Start() runs the attempt. The owner destroys it,
// and destruction waits for a body that still runs.
//
// Client and Message belong to the window; during the attempt only this
// thread uses them (apart from the window's Disconnect on Abort).
class SendMail {
public:
    // Delivered, or Failed with the failure's message ("" when it has
    // none), its journal text and its kind. Called on the worker's thread.
    using TCallback = void (*)(const TSendReport& report);

    SendMail(TMailSubmission& client, TWireMessage& message, TCallback callback);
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

    // How the owner lets a worker end when the run closes.
    enum class TWindDown {
        LetFinish,     // wait: the connection has time limits of its own
        CutConnection, // cut off by Abort: cut a fresh connection too
    };
    // Returns once the body has ended. With CutConnection the client is
    // disconnected every 200 ms while it runs (errors ignored): a worker cut
    // off only has its failure path to finish, and should it have got as far
    // as a fresh connection, that is cut too rather than waited on.
    void WindDown(TWindDown mode);

    TMailSubmission& Client;
    TWireMessage& Message;
    TCallback Callback;

    // The report of a failed attempt through client: Text is failure's
    // message; JournalText is the same (for a refusal of several lines, the
    // whole reply) and adds, for a transport or mail API failure, "(" +
    // client.Where() + "; " + its Detail + ")", and for a permanent one the
    // sentence that it is not retried and its advice. RetryAfter comes from
    // a mail API's answer.
    static TSendReport FailureReport(const Exception& failure, const TMailSubmission& client);

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_running = false; // guarded by m_lock
    std::thread m_thread;
};
