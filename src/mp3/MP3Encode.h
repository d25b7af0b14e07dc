#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QObject;
class TDynamicLibrary;

// One WAV file to one MP3 file through the encoder library, on its own thread.
//
// The job is created suspended with new, its fields set, then Start() runs it
// on a thread of its own. It frees itself: with a Listener, on the
// listener's thread once its last notification has been delivered there
// (or dropped); without one, when its run has returned. A listener may
// therefore set StopRequest until it has received the end notification.
//
// The input is fed to the encoder as 32000 Hz mono 16-bit PCM; a WAV header
// found at its start is skipped. Failures leave their text in ErrorText and
// reach the listener as NotifyFailure; once StopRequest is set nothing more
// reaches it, not even a notification already on its way.
class TMP3Encode {
public:
    enum TNotifyKind : int { NotifyProgress = 1, NotifyFailure = 2, NotifyDone = 3 };
    // Runs on Listener's thread (its event loop), in the order sent. value: the
    // percentage for NotifyProgress; text: ErrorText for NotifyFailure. Calls
    // still queued when Listener is destroyed are dropped (Qt context object).
    using TNotifyEvent = std::function<void(int kind, int value, const std::string& text)>;

    TMP3Encode(); // created suspended; allocate with new
    ~TMP3Encode(); // only for a job that was never started
    TMP3Encode(const TMP3Encode&) = delete;
    TMP3Encode& operator=(const TMP3Encode&) = delete;

    // Runs the job on its own thread; the object deletes itself afterwards
    // (see above): nobody touches it after its end notification.
    void Start();

    uint16_t Bitrate = 64; // kbit/s
    std::atomic<bool> StopRequest{false}; // after it is set, nothing more is sent
    std::string WaveFileName, Mp3FileName, ErrorText;
    // Receives notifications: OnNotify runs on the application's main thread
    // (Listener must live there), from its event loop, and only while
    // Listener exists. Without a Listener, OnNotify runs on the job's thread.
    QObject* Listener = nullptr;
    TNotifyEvent OnNotify; // empty: no notifications

    // Windows-style name the library is loaded by ("VANTENC.DLL", mapped by the
    // platform to libvantenc.so). Tests point it at another library; the failure
    // text stays "Error loading VANTENC.DLL".
    static std::string LibraryName;

    // Jobs whose thread has not finished yet, for hosts and tests that must
    // wait until no job thread is left (the MP3 file is complete then).
    static int RunningJobs();
    // Returns once every job thread has ended and closed its files. UI thread.
    static void WaitForAll();

private:
    void Execute();
    bool Encode(TDynamicLibrary& library);
    // Sends one notification unless StopRequest is set.
    void Notify(int kind, int value = 0, const std::string& text = {});

    TNotifyEvent m_post;         // hands a notification to Listener's thread; made by Start()
    QObject* m_home = nullptr;   // where the job is freed; nullptr: on its own thread
};
