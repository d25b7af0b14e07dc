#pragma once

#include "mp3/MP3Encode.h"
#include "ui/UiChannel.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>

// What the MP3 dialog decides, apart from its widgets: which files and bit
// rate a job gets and what is refused before it starts, one job at a time,
// how the last one ended, and when an unattended dialog presses Start and
// Close. The dialog derives from it: it forwards its clicks, timer ticks,
// closing and the job's notifications, and shows what the calls at the end
// of this class ask for. No toolkit here. UI thread only.
class TEncodeRun {
public:
    // How the last job, or the preparation of one, ended.
    enum class TJobOutcome {
        None,    // no job was started
        Running, // the job has not ended yet
        Done,    // the MP3 file was made
        Failed,  // the job or its preparation failed: ErrorText says why
        Aborted, // the user pressed Abort
        Stopped, // the dialog was closed during the run: ErrorText says so
    };

    // Unattended: shown -> this long -> Start; ended -> this long -> Close (ms).
    static constexpr unsigned UnattendedDelay = 2000;
    // Longest name the MP3 name field holds (260 with the terminating zero).
    static constexpr std::size_t MaxMp3NameLength = 259;

    TEncodeRun() = default;
    // A job still running is stopped and handed to TMP3Encode::LetFinish;
    // a derived dialog stops it first (StopJob), while it can still close
    // its notifications.
    virtual ~TEncodeRun();
    TEncodeRun(const TEncodeRun&) = delete;
    TEncodeRun& operator=(const TEncodeRun&) = delete;

    std::unique_ptr<TMP3Encode> Job; // the running job; empty when none runs
    bool Unattended = false;
    bool Aborted = false; // the user pressed Abort while a job ran
    // Why the last job or its preparation failed (conversion, library load,
    // job error, empty MP3, a bit rate that does not convert, closed during
    // the run); empty on success and on Abort.
    std::string ErrorText;
    TJobOutcome Outcome = TJobOutcome::None;

    // A name counts as filled when it holds anything above the blank; bytes
    // of 128 and above (non-ASCII characters) count as filled. Start is
    // offered when both names are filled.
    static bool Filled(const std::string& name);

    // The file the job should encode: a file that is not 32000 Hz mono
    // 16-bit is first converted to "temp.wav" in the current directory,
    // which is then the result; otherwise (or when it cannot be opened)
    // path itself. A file that opens but is not a RIFF/WAVE file is refused
    // with "Error converting wave file." and the reason in error; nothing is
    // written. A conversion that fails leaves its text in error (else it is
    // emptied): encoding whatever an earlier run left in "temp.wav" would
    // make the MP3 of another recording.
    static std::string PrepareWave(const std::string& path, std::string& error);

    // path with its extension replaced by "mp3": everything before the last
    // "." (searched from the end down to the second character, across "/"),
    // or all of path when there is none, then ".mp3".
    static std::string Mp3NameFor(const std::string& path);
    // The MP3 name for a WAV file picked by browsing; nullopt, with "MP3
    // file name too long" shown, when it would not fit MaxMp3NameLength.
    std::optional<std::string> Mp3NameForPicked(const std::string& wave);

    // The dialog has been shown: unattended, Start is pressed after
    // UnattendedDelay.
    void Shown();
    // The timer's one tick: Close once "Done" shows or after an unattended
    // failure; otherwise the encode button is pressed.
    void Tick();
    // The encode button: Abort while a job runs (Aborted, the dialog
    // closes), else Start. Refusals before the job (a file that is no
    // wave, a failed conversion, a bit rate that is no whole number) end
    // as Failed; attended, the bit rate's error goes to the error box.
    void Press();
    // One notification of the running job, on the UI thread; dropped once
    // the dialog has begun to close.
    void Notify(const TMP3Encode::TNotification& notification);
    // The dialog begins to close, by any means (once): a running job
    // stops, Stopped with its text.
    void Closing();
    bool Closed() const { return m_closed; }
    // Stops a running job without waiting for it (after its current chunk).
    void StopJob();

protected:
    // The names the job would get (the edits' bytes), the MP3 name as its
    // edit shows it and the bit rate's text, as they stand now.
    struct TEntries {
        std::string Wave;
        std::string Mp3;
        std::string Mp3Shown;
        std::string Bitrate;
    };
    virtual TEntries Entries() const = 0;
    // A new road for the next job's notifications back to Notify on the UI
    // thread (a TUiChannel, from the thread's event loop); the previous road
    // is closed. A test without an event loop hands them over itself.
    virtual TMP3Encode::TNotifyEvent Listen();
    // Nothing more of the current job reaches Notify, not even reports
    // already on their way.
    virtual void StopListening();
    virtual void ShowRunning() = 0;                      // the button reads "Abort"
    virtual void ShowEnded(const std::string& message) = 0; // the message; the button reads "Encode"
    virtual void ShowMessage(const std::string& message) = 0;
    virtual void ShowProgress(int percent) = 0;
    virtual void ArmTimer(unsigned milliseconds) = 0;    // 0 stops it
    virtual void CloseDialog() = 0;
    virtual void ShowMessageBox(const std::string& text) = 0; // the dialog's own box, captioned " "
    virtual void ErrorBox(const std::exception& error) = 0;

private:
    void StartJob();
    void JobDone();
    void Failed(const std::string& text);
    void End(const std::string& message);

    std::unique_ptr<TUiChannel<TMP3Encode::TNotification>> m_channel; // the running (or last) job's notifications
    std::string m_message;   // what the dialog's message shows
    bool m_closed = false;   // closing has begun: late notifications are dropped
    bool m_closeDue = false; // unattended, after a failure: the timer closes
};
