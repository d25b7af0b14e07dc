#pragma once

#include "platform/os/WinApi.h"

#include <memory>
#include <optional>
#include <string>

#include "mailer/MailCourse.h"

class TFormWindow;
class TTMP3Form;

// The mailer's window on Windows: the form of forms/SndMail.ui as a Win32
// window over the run's course (TMailCourse), which decides everything; the
// window shows what it is told and forwards its being shown, its close box
// and the Abort button's click. The MP3 dialog is TTMP3Form (MP3FormWin.h),
// modal over the window and closed with it. The Linux twin is SndMail.h.
//
// Closing the window (once the course lets it) hides it; the window itself
// goes when the object does.
class TSndMail : public TMailCourse {
public:
    // Reads the settings and prepares WSOutMail and WSMsg (FormCreate). The
    // timers run on the TTimerSource current at construction. Throws
    // Exception when Windows cannot make the window.
    TSndMail();
    ~TSndMail() override;
    TSndMail(const TSndMail&) = delete;
    TSndMail& operator=(const TSndMail&) = delete;

    void Show() override;

    // The window and its controls (the form's names), owned by the window.
    // Panel1 holds the others in the form and has no window here; the
    // popup menu has no items and is attached to nothing, so it is left out.
    HWND Handle() const;
    const TFormWindow& Form() const { return *m_form; }
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND MailServer = nullptr;
    HWND UserName = nullptr;
    HWND GroupBox1 = nullptr;
    HWND StatusLabel = nullptr;
    HWND AbortButton = nullptr;
    HWND LastErrorGroup = nullptr;
    HWND LastErrorLabel = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND Label5 = nullptr;
    HWND SubjectLabel = nullptr;
    HWND BodyMemo = nullptr;
    HWND ToLabel = nullptr;

protected:
    // TMailCourse's face.
    void ShowText(TShownText which, const std::string& text) override;
    void PressAbort() override;
    void CloseWindow() override;
    TCallComposition::TEncoded RunMp3Dialog(const TCallComposition::TEncodeRequest& request) override;
    TEncodeRun* OpenMp3Dialog() const override;

private:
    std::optional<LRESULT> OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<TFormWindow> m_form;
    TTMP3Form* m_mp3Dialog = nullptr; // while it is up
};
