#include "ui/ProgramOutput.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"
#include "ui/DisplayTextWin.h"
#include "ui/Journal.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

// A console takes at most this many UTF-16 units in one WriteConsoleW on
// some versions; longer texts go in pieces.
constexpr std::size_t ConsolePiece = 8192;

bool IsOpen(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

bool WriteConsoleText(HANDLE console, std::string_view text)
{
    const std::wstring wide = WideText(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        std::size_t piece = std::min(ConsolePiece, wide.size() - done);
        // A surrogate pair stays whole.
        const wchar_t last = wide[done + piece - 1];
        if (piece > 1 && done + piece < wide.size() && last >= 0xD800 && last < 0xDC00)
            --piece;
        DWORD written = 0;
        if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(piece), &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// A console gets UTF-16, anything else (a pipe, a file) the bytes.
bool WriteText(HANDLE handle, std::string_view text)
{
    if (IsConsole(handle))
        return WriteConsoleText(handle, text);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!::WriteFile(handle, text.data() + done, piece, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// The console of the process that started this one (cmd.exe), borrowed
// for one text: a window program gets no handles for it. false when that
// process has no console.
bool WriteToStartingConsole(std::string_view text)
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    bool written = false;
    {
        const TWinHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        written = console.IsValid() && WriteConsoleText(console.Get(), text);
    }
    ::FreeConsole();
    return written;
}

void ShowBox(const std::string& text, UINT icon)
{
    ::MessageBoxW(nullptr, ForDisplay(text).c_str(), WideText(JournalProgram()).c_str(),
                  MB_OK | MB_SETFOREGROUND | icon);
}

// std::cout's and std::cerr's buffer on a console: whole UTF-8 sequences
// go out as UTF-16 at each line's end and each flush; one cut by the end
// of a write waits for its remaining bytes.
class TConsoleBuffer : public std::streambuf {
public:
    explicit TConsoleBuffer(HANDLE console) : m_console(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        m_pending.push_back(traits_type::to_char_type(c));
        if (c == '\n' || m_pending.size() >= ConsolePiece)
            WriteWhole();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::string_view added(text, static_cast<std::size_t>(count));
        m_pending.append(added);
        if (added.find('\n') != std::string_view::npos || m_pending.size() >= ConsolePiece)
            WriteWhole();
        return count;
    }

    int sync() override
    {
        WriteWhole();
        return 0;
    }

private:
    void WriteWhole()
    {
        const std::size_t whole = WholeLength(m_pending);
        if (whole == 0)
            return;
        WriteConsoleText(m_console, std::string_view(m_pending).substr(0, whole));
        m_pending.erase(0, whole);
    }

    // How much of text ends with a whole UTF-8 sequence: a lead byte among
    // the last three whose sequence goes past the end is kept back.
    static std::size_t WholeLength(const std::string& text)
    {
        const std::size_t size = text.size();
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const auto byte = static_cast<unsigned char>(text[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: look further back
            const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return need > back ? size - back : size;
        }
        return size;
    }

    HANDLE m_console;
    std::string m_pending;
};

void UseConsoleFor(std::ostream& stream, std::FILE* file, DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (!IsOpen(handle))
        return;
    stream.flush();
    if (!IsConsole(handle)) {
        // The C runtime's text mode would end each line with CR LF: a pipe
        // or a file gets the bytes as on Linux, as the journal's lines.
        std::fflush(file);
        _setmode(_fileno(file), _O_BINARY);
        return;
    }
    // Never freed: the streams are flushed once more after main has
    // returned, when static objects are already gone.
    stream.rdbuf(new TConsoleBuffer(handle));
}

} // namespace

void ShowAnswer(const std::string& text)
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsOpen(output)) {
        WriteText(output, text);
        return;
    }
    if (!WriteToStartingConsole(text))
        ShowBox(text, MB_ICONINFORMATION);
}

void ShowRefusal(const std::string& text)
{
    WriteJournal("error", text);
    if (IsOpen(::GetStdHandle(STD_ERROR_HANDLE)))
        return;
    if (!WriteToStartingConsole(JournalLine("error", text)))
        ShowBox(text, MB_ICONERROR);
}

void UseConsoleStreams()
{
    UseConsoleFor(std::cout, stdout, STD_OUTPUT_HANDLE);
    UseConsoleFor(std::cerr, stderr, STD_ERROR_HANDLE);
}
