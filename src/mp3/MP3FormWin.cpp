#include "mp3/MP3FormWin.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "mp3/MP3FormTable.h"
#include "platform/os/WideText.h"
#include "ui/ErrorBox.h"
#include "ui/FormWindowWin.h"
#include "util/File.h"

namespace {

TTMP3Form::TMessageBoxHook& BoxHook()
{
    static TTMP3Form::TMessageBoxHook hook;
    return hook;
}

TTMP3Form::TBrowseHook& BrowseHook()
{
    static TTMP3Form::TBrowseHook hook;
    return hook;
}

const char* const EncodeHint = "Make the MP3 File";
const char* const BrowseTitle = "Pick a wave file";
// The file dialog's name field, as long as a wide path can be.
constexpr std::size_t LongestPath = 32768;

} // namespace

TTMP3Form::TTMP3Form(HWND host)
    : Timer1([this] { Timer1Timer(); })
    , m_host(host)
{
    m_form = std::make_unique<TFormWindow>(MP3FormTable, TFormWindow::TFrame::Dialog, host,
                                           [this](UINT message, WPARAM wParam, LPARAM lParam) {
                                               return OnMessage(message, wParam, lParam);
                                           });
    OKButton = m_form->Control("OKButton");
    MsgLabel = m_form->Control("MsgLabel");
    EncodeButton = m_form->Control("EncodeButton");
    GroupBox1 = m_form->Control("GroupBox1");
    InputFileName = m_form->Control("InputFileName");
    BrowseButton = m_form->Control("BrowseButton");
    GroupBox2 = m_form->Control("GroupBox2");
    Label1 = m_form->Control("Label1");
    OutputFileName = m_form->Control("OutputFileName");
    BrowseMP3Files = m_form->Control("BrowseMP3Files");
    BitrateComboBox = m_form->Control("BitrateComboBox");
    ProgressBar = m_form->Control("ProgressBar");
}

TTMP3Form::~TTMP3Form()
{
    // Destroyed without closing: the job must still stop. Its queued
    // notifications die with the channel.
    StopJob();
}

HWND TTMP3Form::Handle() const
{
    return m_form->Handle();
}

std::optional<LRESULT> TTMP3Form::OnMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        OKButtonClick();
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IDCANCEL) { // Esc
            OKButtonClick();
            return 0;
        }
        if (code == EN_CHANGE && (id == m_form->IdOf("InputFileName") || id == m_form->IdOf("OutputFileName"))) {
            EditsChange();
            return 0;
        }
        if (code != BN_CLICKED)
            return std::nullopt;
        if (id == m_form->IdOf("OKButton"))
            OKButtonClick();
        else if (id == m_form->IdOf("EncodeButton"))
            EncodeButtonClick();
        else if (id == m_form->IdOf("BrowseButton"))
            BrowseFilesClick();
        else if (id == m_form->IdOf("BrowseMP3Files"))
            BrowseMP3FilesClick();
        else
            return std::nullopt;
        return 0;
    }
    case WM_DESTROY:
        // With the host's window (the system destroys a dialog it owns).
        if (m_open) {
            if (!Closed())
                Closing();
            m_open = false;
        }
        return std::nullopt;
    default:
        break;
    }
    return std::nullopt;
}

void TTMP3Form::Show()
{
    if (m_open || Closed())
        return;
    m_open = true;
    FormShow();
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    SetFocus(InputFileName);
}

int TTMP3Form::exec()
{
    const bool hostEnabled = m_host != nullptr && IsWindowEnabled(m_host);
    if (hostEnabled)
        EnableWindow(m_host, FALSE);
    Show();
    bool quit = false;
    WPARAM quitCode = 0;
    MSG message;
    while (m_open) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The program's loop is to end: so does this one, with the
            // dialog, and the loop below hears it too.
            quit = true;
            quitCode = message.wParam;
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageW(Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The host comes back before the dialog goes, so that it is the window
    // the system activates next.
    if (hostEnabled)
        EnableWindow(m_host, TRUE);
    Close();
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    return 0;
}

void TTMP3Form::Close()
{
    if (!Closed())
        Closing();
    m_open = false;
    ShowWindow(Handle(), SW_HIDE);
}

void TTMP3Form::FormShow()
{
    SetFileName(InputFileName, m_input, WaveName);
    SetFileName(OutputFileName, m_output, Mp3Name);
    m_form->SetText(BitrateComboBox, std::to_string(Bitrate));
    EditsChange(); // the edits signal a change only when their text changes
    Shown();
}

void TTMP3Form::EditsChange()
{
    EnableWindow(EncodeButton, Filled(InputFileBytes()) && Filled(OutputFileBytes()));
}

void TTMP3Form::SetFileName(HWND edit, TRawName& raw, const std::string& bytes)
{
    // Before the text: its change notification already asks for the bytes.
    raw.Bytes = bytes;
    raw.Shown = WideText(bytes);
    SetWindowTextW(edit, raw.Shown.c_str());
}

std::string TTMP3Form::FileNameOf(HWND edit, const TRawName& raw)
{
    // A name that is not UTF-8 shows with replacement characters, which
    // would name another file on the way back.
    const std::string shown = TFormWindow::TextOf(edit);
    return WideText(shown) == raw.Shown ? raw.Bytes : shown;
}

std::string TTMP3Form::InputFileBytes() const
{
    return FileNameOf(InputFileName, m_input);
}

std::string TTMP3Form::OutputFileBytes() const
{
    return FileNameOf(OutputFileName, m_output);
}

void TTMP3Form::Timer1Timer()
{
    Tick();
}

void TTMP3Form::EncodeButtonClick()
{
    Press();
}

void TTMP3Form::OKButtonClick()
{
    Close();
}

TEncodeRun::TEntries TTMP3Form::Entries() const
{
    return {InputFileBytes(), OutputFileBytes(), TFormWindow::TextOf(OutputFileName),
            TFormWindow::TextOf(BitrateComboBox)};
}

void TTMP3Form::ShowRunning()
{
    m_form->SetText(EncodeButton, "Abort");
}

void TTMP3Form::ShowEnded(const std::string& message)
{
    m_form->SetText(MsgLabel, message);
    m_form->SetText(EncodeButton, "Encode");
    m_form->SetHint(EncodeButton, EncodeHint);
    UpdateWindow(MsgLabel);
}

void TTMP3Form::ShowMessage(const std::string& message)
{
    m_form->SetText(MsgLabel, message);
}

void TTMP3Form::ShowProgress(int percent)
{
    SendMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    UpdateWindow(MsgLabel);
}

void TTMP3Form::ArmTimer(unsigned milliseconds)
{
    Timer1.SetInterval(milliseconds);
}

void TTMP3Form::CloseDialog()
{
    OKButtonClick();
}

void TTMP3Form::ErrorBox(const std::exception& error)
{
    ShowExceptionBox(error);
}

void TTMP3Form::SetMessageBoxHook(TMessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}

void TTMP3Form::SetBrowseHook(TBrowseHook hook)
{
    BrowseHook() = std::move(hook);
}

void TTMP3Form::ShowMessageBox(const std::string& text)
{
    const std::string caption = " ";
    if (BoxHook()) {
        BoxHook()(caption, text);
        return;
    }
    // Modal to the whole program, as the dialog's own boxes are.
    MessageBoxW(Handle(), WideText(text).c_str(), WideText(caption).c_str(), MB_OK | MB_TASKMODAL);
}

std::optional<std::string> TTMP3Form::Browse(const TBrowse& request)
{
    if (BrowseHook())
        return BrowseHook()(request);
    // "Name|pattern" as the system's filter: each part ended by a zero,
    // the list by another.
    std::wstring filter = WideText(request.Filter);
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    const std::wstring title = WideText(request.Title);
    const std::wstring directory = WideText(request.Directory);
    std::wstring name = WideText(request.FileName);
    name.resize(LongestPath, L'\0');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Handle();
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
    dialog.lpstrTitle = title.c_str();
    // The process's current folder stays as it is ("temp.wav" goes there).
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (request.ConfirmsOverwrite)
        dialog.Flags |= OFN_OVERWRITEPROMPT;
    // Only the save dialog asks before a file is replaced.
    const BOOL chosen = request.ConfirmsOverwrite ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen)
        return std::nullopt;
    name.resize(std::char_traits<wchar_t>::length(name.c_str()));
    return Utf8Text(name);
}

void TTMP3Form::BrowseFilesClick()
{
    const std::string current = InputFileBytes();
    const std::optional<std::string> chosen = Browse(
        {BrowseTitle, "Wave Files (*.wav)|*.wav", TFile::DirectoryPart(current), TFile::FileNamePart(current), false});
    if (!chosen)
        return;
    SetFileName(InputFileName, m_input, *chosen);
    UpdateWindow(InputFileName);
    if (const std::optional<std::string> mp3 = Mp3NameForPicked(*chosen))
        SetFileName(OutputFileName, m_output, *mp3);
}

void TTMP3Form::BrowseMP3FilesClick()
{
    const std::string current = OutputFileBytes();
    const std::optional<std::string> chosen = Browse(
        {BrowseTitle, "MP3 Files (*.mp3)|*.mp3", TFile::DirectoryPart(current), TFile::FileNamePart(current), true});
    if (chosen)
        SetFileName(OutputFileName, m_output, *chosen);
}
