#include "transport/message/LineSink.h"

void TLineSink::Write(std::string_view bytes)
{
    std::string text = std::move(m_pending);
    m_pending.clear();
    text.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        Line(text.substr(start, end - start));
    m_pending.assign(text, start);
}
