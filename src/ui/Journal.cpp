#include "ui/Journal.h"

#include <cstdio>

namespace {

TJournalHook& Hook()
{
    static TJournalHook hook;
    return hook;
}

} // namespace

std::string JournalText(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else if (static_cast<unsigned char>(c) < 32 || c == 127)
            line += ' ';
        else
            line += c;
    }
    return line;
}

void WriteJournal(const std::string& kind, const std::string& text)
{
    std::string line = "vlmail: " + kind + ": " + JournalText(text) + "\n";
    // One fwrite on the unbuffered stderr keeps the line whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (Hook())
        Hook()(kind, text);
}

void SetJournalHook(TJournalHook hook)
{
    Hook() = std::move(hook);
}
