#pragma once

#include "platform/os/WinApi.h"

#include "mp3/EncodeRun.h"
#include "mp3/MP3Encode.h"
#include "platform/events/Timer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TFormWindow;

// "Make a MP3 File" on Windows: the dialog of forms/MP3Form.ui as a Win32
// window over TEncodeRun, which decides everything (Job, Aborted, ErrorText,
// Outcome and the sequence of a job); the dialog shows what it is told and
// forwards its clicks, its timer's tick, its closing and the job's
// notifications. The Linux twin is MP3Form.h.
//
// The host makes it (naming the window it is modal over), fills WaveName,
// Mp3Name, Bitrate and Unattended, and runs it with exec(), which returns
// once the dialog has closed; Aborted, ErrorText and Outcome are then read
// from the object, which the host owns (it does not free itself). The
// dialog closes with its host's window, and when the program's loop is told
// to end (WM_QUIT, which it hands on).
//
// Unattended, the dialog presses Start two seconds after it is shown and
// Close two seconds after the job has ended, "Done" or failed (a failure
// also goes to the journal), and shows no message boxes. Closing by any
// means stops a running job without waiting for it (TMP3Encode::LetFinish
// takes it).
//
// File names are UTF-8: the job gets WaveName and Mp3Name exactly as given
// while their edits still show them unchanged.
//
// Everything runs on the UI thread; the job's notifications come through a
// TUiChannel. Handlers never let an exception out: attended, a bit rate
// that is not a whole number goes to the standard error box.
class TTMP3Form : public TEncodeRun {
public:
    // host: the window the dialog is modal over and closes with; nullptr
    // for none.
    explicit TTMP3Form(HWND host = nullptr);
    ~TTMP3Form() override;
    TTMP3Form(const TTMP3Form&) = delete;
    TTMP3Form& operator=(const TTMP3Form&) = delete;

    // Shows the dialog modally over the host (which is disabled meanwhile)
    // and returns once it has closed. 0.
    int exec();
    // Shows it without a modal run (for a host that runs its own loop);
    // it closes as ever, and Closed() tells.
    void Show();

    std::string Mp3Name;  // put into OutputFileName when shown
    std::string WaveName; // put into InputFileName when shown
    int Bitrate = 0;      // kbit/s, put into BitrateComboBox when shown

    // The dialog's window and its controls (the form's names), owned by the
    // dialog. Panel1 holds the others in the form and has no window here.
    HWND Handle() const;
    const TFormWindow& Form() const { return *m_form; }
    HWND OKButton = nullptr;
    HWND MsgLabel = nullptr;
    HWND EncodeButton = nullptr;
    HWND GroupBox1 = nullptr;
    HWND InputFileName = nullptr;
    HWND BrowseButton = nullptr;
    HWND GroupBox2 = nullptr;
    HWND Label1 = nullptr;
    HWND OutputFileName = nullptr;
    HWND BrowseMP3Files = nullptr;
    HWND BitrateComboBox = nullptr;
    HWND ProgressBar = nullptr;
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

    // What a browse button asks the system's file dialog, and a test seam
    // that answers instead of it: the chosen name, or nullopt for Cancel.
    struct TBrowse {
        std::string Title;
        std::string Filter;    // "Wave Files (*.wav)|*.wav"
        std::string Directory; // where it starts
        std::string FileName;  // the name it starts with
        bool ConfirmsOverwrite; // asks before an existing file is replaced
    };
    using TBrowseHook = std::function<std::optional<std::string>(const TBrowse& request)>;
    static void SetBrowseHook(TBrowseHook hook);

protected:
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
        std::wstring Shown;
        std::string Bytes;
    };

    std::optional<LRESULT> OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Close();
    void SetFileName(HWND edit, TRawName& raw, const std::string& bytes);
    static std::string FileNameOf(HWND edit, const TRawName& raw);
    std::optional<std::string> Browse(const TBrowse& request);

    HWND m_host;
    std::unique_ptr<TFormWindow> m_form;
    TRawName m_input, m_output;
    bool m_open = false; // shown and not closed yet
};
