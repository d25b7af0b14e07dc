#include "transport/smtp/DotStuffingSink.h"

#include <string>

void TDotStuffingSink::Write(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // Most writes need no dot: they go on as they are, in one piece.
    bool needsDot = m_lineStart && bytes.front() == '.';
    for (std::size_t at = bytes.find('\n'); !needsDot && at != std::string_view::npos; at = bytes.find('\n', at + 1))
        needsDot = at + 1 < bytes.size() && bytes[at + 1] == '.';
    if (!needsDot) {
        m_lineStart = bytes.back() == '\n';
        m_next.Write(bytes);
        return;
    }
    std::string stuffed;
    stuffed.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        if (m_lineStart && c == '.')
            stuffed += '.';
        stuffed += c;
        m_lineStart = c == '\n';
    }
    m_next.Write(stuffed);
}
