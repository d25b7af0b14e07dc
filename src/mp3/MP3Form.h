#pragma once

#include "mp3/MP3Encode.h"
#include "platform/events/Timer.h"
#include "ui/UiChannel.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Make a MP3 File": picks a WAV file, an MP3 name and a bit rate, and runs
// one encoder job at a time while the progress bar moves.
//
// The host creates it with new (naming its own window as host), fills
// WaveName, Mp3Name, Bitrate and Unattended, and shows it with exec(). The
// dialog is a window of its own kept above its host's, not a Qt child of
// it: Qt hands a parent's style sheet down to every widget below it,
// windows included, and the mailer's would recolour the labels and change
// the metrics of the whole dialog. It looks the same whoever opens it.
//
// Unattended, the dialog presses Start two seconds after it is shown and
// Close two seconds after the job has ended, "Done" or failed (a failure
// also goes to the journal), and shows no message boxes. Closing by any
// means stops a running job without waiting for it (TMP3Encode::LetFinish
// takes it) and frees the dialog with deleteLater(), so Aborted, ErrorText
// and Outcome stay readable until control returns to the event loop.
//
// File names are byte strings: the job gets WaveName and Mp3Name exactly as
// given while their edits still show them unchanged; the edits show a
// readable form.
//
// Everything runs on the UI thread; the job's notifications come through a
// TUiChannel. Handlers never let an exception out: attended, a bit rate that
// is not a whole number goes to the standard error box.
class TTMP3Form : public QDialog {
public:
    explicit TTMP3Form(QWidget* host = nullptr);
    ~TTMP3Form() override;

    // The modal run; the dialog is freed (deleteLater) once it returns.
    int exec() override;

    // How the last job, or the preparation of one, ended.
    enum class TJobOutcome {
        None,    // no job was started
        Running, // the job has not ended yet
        Done,    // the MP3 file was made
        Failed,  // the job or its preparation failed: ErrorText says why
        Aborted, // the user pressed Abort
        Stopped, // the dialog was closed during the run: ErrorText says so
    };

    std::unique_ptr<TMP3Encode> Job; // the running job; empty when none runs
    std::string Mp3Name;         // put into OutputFileName when shown
    std::string WaveName;        // put into InputFileName when shown
    int Bitrate = 0;             // kbit/s, put into BitrateComboBox when shown
    bool Unattended = false;
    bool Aborted = false;        // the user pressed Abort while a job ran
    // Why the last job or its preparation failed (conversion, library load,
    // job error, empty MP3, a bit rate that does not convert, closed during
    // the run); empty on success and on Abort. Readable after exec()
    // returns, like Aborted.
    std::string ErrorText;
    TJobOutcome Outcome = TJobOutcome::None;

    // Components, owned by the dialog (Qt parent chain).
    QPushButton* OKButton = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* MsgLabel = nullptr;
    QPushButton* EncodeButton = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* InputFileName = nullptr;
    QPushButton* BrowseButton = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* OutputFileName = nullptr;
    QPushButton* BrowseMP3Files = nullptr;
    QComboBox* BitrateComboBox = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QFileDialog* BrowseDialog = nullptr; // made by the first browse, set up anew by each
    TTimer Timer1;

    // Handlers. A button "pressed" from code runs its handler directly,
    // whether or not the button is enabled.
    void FormShow();
    void EditsChange();
    void Timer1Timer();
    void EncodeButtonClick();
    void OKButtonClick();
    void BrowseFilesClick();
    void BrowseMP3FilesClick();
    // One notification of the running job, on the UI thread.
    void Notify(const TMP3Encode::TNotification& notification);

    // The names the job gets: the host's bytes while an edit still shows
    // them, otherwise the edit's text.
    std::string InputFileBytes() const;
    std::string OutputFileBytes() const;

    // The file the job should encode: a picked file that is not 32000 Hz
    // mono 16-bit is first converted to "temp.wav" in the current directory,
    // which is then the result; otherwise (or when it cannot be opened)
    // path itself. A file that opens but is not a RIFF/WAVE file is refused
    // with "Error converting wave file." and the reason in error; nothing is
    // written.
    // A conversion that fails leaves its text in error (else it is emptied):
    // encoding whatever an earlier run left in "temp.wav" would make the MP3
    // of another recording.
    static std::string PrepareWave(const std::string& path, std::string& error);

    // path with its extension replaced by "mp3": everything before the last
    // "." (searched from the end down to the second character, across "/"),
    // or all of path when there is none, then ".mp3".
    static std::string Mp3NameFor(const std::string& path);
    // Longest name the MP3 name field holds (260 with the terminating zero).
    static constexpr std::size_t MaxMp3NameLength = 259;

    // Test seam for the dialog's own message boxes: while set, the hook gets
    // (caption, text) instead of a modal box being shown.
    using TMessageBoxHook = std::function<void(const std::string& caption, const std::string& text)>;
    static void SetMessageBoxHook(TMessageBoxHook hook);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // A name as the host gave it and as its edit shows it.
    struct TRawName {
        QString Shown;
        std::string Bytes;
    };
    using TChannel = TUiChannel<TMP3Encode::TNotification>;

    // Makes every caption (labels, buttons, the bit rates in their box)
    // fit its control in the font installed.
    void FitCaptions();
    void StartJob();
    void StopJob();
    void JobDone();
    void Failed(const std::string& text);
    void ShowEnded(const std::string& message);
    void SetFileName(QLineEdit* edit, TRawName& raw, const std::string& bytes);
    static std::string FileNameOf(const QLineEdit* edit, const TRawName& raw);
    void MessageBox(const std::string& text);
    void SetupBrowseDialog(const std::string& current, const char* filter, bool confirmOverwrite);

    QPointer<QWidget> m_host;            // the window the dialog is shown above
    std::unique_ptr<TChannel> m_channel; // the running (or last) job's notifications
    TRawName m_input, m_output;
    bool m_closed = false;    // closing has begun: late notifications are dropped
    bool m_inExec = false;    // exec() frees the dialog when it returns
    bool m_closeDue = false;  // unattended, after a failure: the timer closes
};
