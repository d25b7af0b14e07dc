#pragma once

#include "mp3/EncodeRun.h"
#include "mp3/MP3Encode.h"
#include "platform/events/Timer.h"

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
// What the dialog decides is its TEncodeRun's (Job, Aborted, ErrorText,
// Outcome and the sequence of a job); the dialog shows it and forwards its
// clicks, ticks and the job's notifications.
//
// Everything runs on the UI thread; the job's notifications come through a
// TUiChannel. Handlers never let an exception out: attended, a bit rate that
// is not a whole number goes to the standard error box.
class TTMP3Form : public QDialog, public TEncodeRun {
public:
    explicit TTMP3Form(QWidget* host = nullptr);
    ~TTMP3Form() override;

    // The modal run; the dialog is freed (deleteLater) once it returns.
    int exec() override;

    std::string Mp3Name;         // put into OutputFileName when shown
    std::string WaveName;        // put into InputFileName when shown
    int Bitrate = 0;             // kbit/s, put into BitrateComboBox when shown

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

    // The names the job gets: the host's bytes while an edit still shows
    // them, otherwise the edit's text.
    std::string InputFileBytes() const;
    std::string OutputFileBytes() const;

    // Test seam for the dialog's own message boxes: while set, the hook gets
    // (caption, text) instead of a modal box being shown.
    using TMessageBoxHook = std::function<void(const std::string& caption, const std::string& text)>;
    static void SetMessageBoxHook(TMessageBoxHook hook);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

    // TEncodeRun's face.
    TEntries Entries() const override;
    void ShowRunning() override;
    void ShowEnded(const std::string& message) override;
    void ShowMessage(const std::string& message) override;
    void ShowProgress(int percent) override;
    void ArmTimer(unsigned milliseconds) override;
    void CloseDialog() override;
    void ShowMessageBox(const std::string& text) override;
    void ErrorBox(const std::exception& error) override;

private:
    // A name as the host gave it and as its edit shows it.
    struct TRawName {
        QString Shown;
        std::string Bytes;
    };

    // Makes every caption (labels, buttons, the bit rates in their box)
    // fit its control in the font installed.
    void FitCaptions();
    void SetFileName(QLineEdit* edit, TRawName& raw, const std::string& bytes);
    static std::string FileNameOf(const QLineEdit* edit, const TRawName& raw);
    void SetupBrowseDialog(const std::string& current, const char* filter, bool confirmOverwrite);

    QPointer<QWidget> m_host;            // the window the dialog is shown above
    TRawName m_input, m_output;
    bool m_inExec = false;    // exec() frees the dialog when it returns
};
