#include "ui/Journal.h"

#include "base/Ascii.h"
#include "platform/DebugOutput.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

struct TJournalState {
    std::recursive_mutex Lock; // serialises the hook; a hook may write lines itself
    TJournalHook Hook;
    std::string Program = "vlmail";
    std::atomic<int> FatalExitStatus{0};
};

TJournalState& State()
{
    static TJournalState state;
    return state;
}

// Notices Qt gives on every headless start; they say nothing about the run.
constexpr const char* HarmlessQtNotices[] = {
    "XDG_RUNTIME_DIR",
    "propagateSizeHints",
};

void QtToJournal(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const std::string text = message.toLocal8Bit().toStdString();
    if (type == QtWarningMsg) {
        for (const char* notice : HarmlessQtNotices)
            if (text.find(notice) != std::string::npos)
                return;
    }
    WriteJournal("qt", text);
    const int status = State().FatalExitStatus.load();
    if (type == QtFatalMsg && status != 0) {
        WriteJournal("error", "The program could not start.");
        std::_Exit(status); // nothing to clean up yet; Qt would abort instead
    }
}

} // namespace

std::string JournalText(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else if (static_cast<unsigned char>(c) < 32 || c == 127) {
            line += ' ';
        } else if (const std::size_t hidden = HiddenControlLength(text, i)) {
            line += ' ';
            i += hidden - 1;
        } else {
            line += c;
        }
    }
    return line;
}

void SetJournalProgram(const std::string& name)
{
    State().Program = name;
}

std::string JournalLine(const std::string& kind, const std::string& text)
{
    // Texts written for the window may begin with "Error:" themselves; the
    // line says "error" once.
    std::string_view body(text);
    if (kind == "error" && body.substr(0, 6) == "Error:") {
        body.remove_prefix(6);
        while (!body.empty() && body.front() == ' ')
            body.remove_prefix(1);
    }
    return State().Program + ": " + kind + ": " + JournalText(std::string(body)) + "\n";
}

void WriteJournal(const std::string& kind, const std::string& text)
{
    const std::string line = JournalLine(kind, text);
    // One fwrite on the unbuffered stderr keeps the line whole. Its result
    // is not looked at: a reader that went away must not cost the run (the
    // program ignores SIGPIPE, so a closed pipe is only an error here).
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size())
        std::clearerr(stderr);
    TJournalState& state = State();
    std::lock_guard lock(state.Lock);
    if (state.Hook)
        state.Hook(kind, text);
}

void InstallQtJournal()
{
    qInstallMessageHandler(QtToJournal);
    SetDebugOutputSink([](const std::string& text) {
        // The platform ends its texts with a line feed of its own.
        const bool ended = !text.empty() && text.back() == '\n';
        WriteJournal("debug", ended ? text.substr(0, text.size() - 1) : text);
    });
}

void SetFatalExitStatus(int status)
{
    State().FatalExitStatus.store(status);
}

void SetJournalHook(TJournalHook hook)
{
    TJournalState& state = State();
    std::lock_guard lock(state.Lock);
    state.Hook = std::move(hook);
}
