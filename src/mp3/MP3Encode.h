#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class TDynamicLibrary;

// One WAV file to one MP3 file through the encoder library, on its own thread.
//
// Ownership: whoever makes the job owns it (std::unique_ptr) and starts it
// once. Destroying a started job waits for its thread. An owner that must
// not wait (the dialog closing during a run) sets StopRequest and hands the
// job to LetFinish, which joins it later; WaitForAll waits for every job
// thread, owned or handed over.
//
// The input is fed to the encoder as 32000 Hz mono 16-bit PCM; a WAV header
// found at its start is skipped. Failures leave their text in ErrorText and
// are sent as NotifyFailure. The job's files are closed and its library
// unloaded before the end notification (NotifyDone or NotifyFailure) is
// sent; after StopRequest is set nothing more is sent at all.
class TMP3Encode {
public:
    enum class TNotifyKind { NotifyProgress = 1, NotifyFailure = 2, NotifyDone = 3 };
    struct TNotification {
        TNotifyKind Kind = TNotifyKind::NotifyProgress;
        int Value = 0;    // NotifyProgress: whole percent of the input handed to the encoder, 0 to 100
        std::string Text; // NotifyFailure: ErrorText
        bool operator==(const TNotification&) const = default;
    };
    // Called on the job's thread, in order. A host on the UI thread passes a
    // TUiChannel poster (ui/UiChannel.h), which also drops reports still on
    // their way once the host has closed it.
    using TNotifyEvent = std::function<void(TNotification)>;

    TMP3Encode();
    ~TMP3Encode(); // waits for the job's thread when it was started
    TMP3Encode(const TMP3Encode&) = delete;
    TMP3Encode& operator=(const TMP3Encode&) = delete;

    // Runs the job on its own thread. Once per job; the fields are not
    // touched by anyone else afterwards except StopRequest.
    void Start();

    // kbit/s. A value the encoder refuses, also one outside 0 to 65535 that
    // its 16-bit field cannot carry, fails with "Error opening encoding stream".
    int32_t Bitrate = 64;
    std::atomic<bool> StopRequest{false}; // read after each chunk; after it is set, nothing more is sent
    std::string WaveFileName, Mp3FileName; // used byte for byte
    std::string ErrorText;                 // written by the job's thread
    TNotifyEvent OnNotify;                 // empty: no notifications

    // Windows-style name the library is loaded by ("VANTENC.DLL", mapped by the
    // platform to libvantenc.so). Tests point it at another library; the failure
    // text stays "Error loading VANTENC.DLL".
    static std::string LibraryName;

    // Takes a started job whose owner will not wait for it (normally with
    // StopRequest set). It is joined by a later LetFinish once its thread has
    // ended, by WaitForAll, or at the latest when the program exits. UI thread.
    static void LetFinish(std::unique_ptr<TMP3Encode> job);
    // Returns once every job thread has ended and closed its files, and
    // joins the jobs handed to LetFinish. Does not run the event loop. UI thread.
    static void WaitForAll();

private:
    void Run(); // the thread's body
    void Execute();
    bool Encode(TDynamicLibrary& library);
    // Sends one notification unless StopRequest is set.
    void Notify(TNotifyKind kind, int value = 0, const std::string& text = {});

    std::thread m_thread;
    std::atomic<bool> m_ended{false}; // the thread's body has returned
};
