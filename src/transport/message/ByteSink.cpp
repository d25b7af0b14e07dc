#include "transport/message/ByteSink.h"

#include <ostream>

#include "base/Exception.h"

void TByteSink::WriteLn(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes += "\r\n";
    Write(bytes);
}

void TStreamSink::Write(std::string_view bytes)
{
    m_target.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!m_target)
        throw Exception("Stream write error");
}
