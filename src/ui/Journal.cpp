#include "ui/Journal.h"

#include "base/Ascii.h"
#include "platform/os/DebugOutput.h"
#include "ui/UiSystem.h"

#include <mutex>
#include <string_view>

namespace {

struct TJournalState {
    std::recursive_mutex Lock; // serialises the hook; a hook may write lines itself
    TJournalHook Hook;
    std::string Program = "vlmail";
};

TJournalState& State()
{
    static TJournalState state;
    return state;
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

const std::string& JournalProgram()
{
    return State().Program;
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
    WriteJournalOutput(JournalLine(kind, text));
    TJournalState& state = State();
    std::lock_guard lock(state.Lock);
    if (state.Hook)
        state.Hook(kind, text);
}

void RouteDebugOutput()
{
    SetDebugOutputSink([](const std::string& text) {
        // The platform ends its texts with a line feed of its own.
        const bool ended = !text.empty() && text.back() == '\n';
        WriteJournal("debug", ended ? text.substr(0, text.size() - 1) : text);
    });
}

void SetJournalHook(TJournalHook hook)
{
    TJournalState& state = State();
    std::lock_guard lock(state.Lock);
    state.Hook = std::move(hook);
}
