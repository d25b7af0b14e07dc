#include "mailer/SndMailWin.h"

#include "mailer/SndMailTable.h"
#include "mp3/MP3FormWin.h"
#include "ui/FormWindowWin.h"

TSndMail::TSndMail()
{
    m_form = std::make_unique<TFormWindow>(SndMailTable, TFormWindow::TFrame::Main, nullptr,
                                           [this](UINT message, WPARAM wParam, LPARAM lParam) {
                                               return OnMessage(message, wParam, lParam);
                                           });
    Label1 = m_form->Control("Label1");
    Label2 = m_form->Control("Label2");
    MailServer = m_form->Control("MailServer");
    UserName = m_form->Control("UserName");
    GroupBox1 = m_form->Control("GroupBox1");
    StatusLabel = m_form->Control("StatusLabel");
    AbortButton = m_form->Control("AbortButton");
    LastErrorGroup = m_form->Control("LastErrorGroup");
    LastErrorLabel = m_form->Control("LastErrorLabel");
    Label3 = m_form->Control("Label3");
    Label4 = m_form->Control("Label4");
    Label5 = m_form->Control("Label5");
    SubjectLabel = m_form->Control("SubjectLabel");
    BodyMemo = m_form->Control("BodyMemo");
    ToLabel = m_form->Control("ToLabel");
    Create();
}

TSndMail::~TSndMail() = default;

HWND TSndMail::Handle() const
{
    return m_form->Handle();
}

void TSndMail::Show()
{
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
}

std::optional<LRESULT> TSndMail::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SHOWWINDOW:
        // Shown by a call (not restored from an icon): FormShow.
        if (wParam != FALSE && lParam == 0)
            Shown();
        return std::nullopt;
    case WM_CLOSE:
        if (CloseQuery()) {
            ShowWindow(Handle(), SW_HIDE);
            // Closed with the window, as Qt's end of the loops closes it.
            if (m_mp3Dialog != nullptr)
                m_mp3Dialog->OKButtonClick();
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == m_form->IdOf("AbortButton") && HIWORD(wParam) == BN_CLICKED) {
            Guarded([this] { AbortButtonClick(); });
            return 0;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void TSndMail::ShowText(TShownText which, const std::string& text)
{
    HWND control = nullptr;
    switch (which) {
    case TShownText::Server: control = MailServer; break;
    case TShownText::UserName: control = UserName; break;
    case TShownText::Recipients: control = ToLabel; break;
    case TShownText::Subject: control = SubjectLabel; break;
    case TShownText::Body: control = BodyMemo; break;
    case TShownText::Status: control = StatusLabel; break;
    case TShownText::LastError: control = LastErrorLabel; break;
    }
    m_form->SetText(control, text);
}

void TSndMail::PressAbort()
{
    Guarded([this] { AbortButtonClick(); });
}

void TSndMail::CloseWindow()
{
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

TCallComposition::TEncoded TSndMail::RunMp3Dialog(const TCallComposition::TEncodeRequest& request)
{
    TTMP3Form dialog(Handle());
    dialog.Unattended = true;
    dialog.Bitrate = request.Bitrate;
    dialog.WaveName = request.WaveName;
    dialog.Mp3Name = request.Mp3Name;
    m_mp3Dialog = &dialog;
    dialog.exec();
    m_mp3Dialog = nullptr;
    return {dialog.Outcome, dialog.ErrorText, false};
}

TEncodeRun* TSndMail::OpenMp3Dialog() const
{
    return m_mp3Dialog;
}

std::unique_ptr<TMailCourse> MakeMailWindow()
{
    return std::make_unique<TSndMail>();
}
