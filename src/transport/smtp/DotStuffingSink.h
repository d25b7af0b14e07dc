#pragma once

#include "transport/message/ByteSink.h"

// SMTP dot-stuffing (RFC 5321 section 4.5.2) in front of another sink: a
// line that starts with "." gets another one in front, so no line of the
// data can read as its end; the server removes it again. Lines are told
// apart by LF, whatever the Write calls cut. Formats that are not sent
// through a DATA command (a file, an HTTPS upload) write without it.
class TDotStuffingSink : public TByteSink {
public:
    explicit TDotStuffingSink(TByteSink& next) : m_next(next) {}

    void Write(std::string_view bytes) override;
    void BeginWork(int total) override { m_next.BeginWork(total); }
    void DoWork(int position) override { m_next.DoWork(position); }
    void EndWork() override { m_next.EndWork(); }

private:
    TByteSink& m_next;
    bool m_lineStart = true;
};
