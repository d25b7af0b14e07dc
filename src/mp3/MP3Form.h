#pragma once

#include "platform/Timer.h"

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TMP3Encode;

// "Make a MP3 File": picks a WAV file, an MP3 name and a bit rate, and runs
// one encoder job at a time while the progress bar moves.
//
// The host creates it with new, fills WaveName, Mp3Name, Bitrate and
// Unattended, and shows it with exec(). Unattended, the dialog presses Start
// two seconds after it is shown and Close two seconds after "Done", and shows
// no message boxes. Closing by any means stops a running job without waiting
// for it and frees the dialog with deleteLater(), so Aborted stays readable
// until control returns to the event loop.
//
// Everything runs on the UI thread; the job's notifications are queued to it.
// Handlers never let an exception out: a bit rate that is not a whole number
// goes to the standard error box.
class TTMP3Form : public QDialog {
public:
    explicit TTMP3Form(QWidget* parent = nullptr);
    ~TTMP3Form() override;

    // The modal run; the dialog is freed (deleteLater) once it returns.
    int exec() override;

    TMP3Encode* Job = nullptr;   // the running job; nullptr when none runs
    std::string Mp3Name;         // put into OutputFileName when shown
    std::string WaveName;        // put into InputFileName when shown
    int Bitrate = 0;             // kbit/s, put into BitrateComboBox when shown
    bool Unattended = false;
    bool Aborted = false;        // the user pressed Abort while a job ran
    // Why the last job or its preparation failed; empty on success and on
    // Abort. Readable after exec() returns, like Aborted.
    std::string ErrorText;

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
    // One job notification (TMP3Encode::TNotifyKind), on the UI thread.
    void Notify(int kind, int value, const std::string& text);

    // The file the job should encode: a picked 8-bit file, or a 16-bit file
    // at any rate but 32000 Hz, is first converted to "temp.wav" in the
    // current directory, which is then the result; otherwise path itself.
    static std::string PrepareWave(const std::string& path);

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
    void StartJob();
    void StopJob();
    void JobEnded(const std::string& message);
    void MessageBox(const std::string& text);
    void SetupBrowseDialog(const std::string& current, const char* filter, bool confirmOverwrite);

    bool m_closed = false; // closing has begun: late notifications are dropped
    bool m_inExec = false; // exec() frees the dialog when it returns
};
