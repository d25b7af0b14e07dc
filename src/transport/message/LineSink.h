#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transport/message/ByteSink.h"

// A sink that takes its bytes line by line: cuts them at every CR LF, also
// one that two writes cut apart, and hands each line without its CR LF to
// Line. Bytes after the last CR LF wait for the next Write. When Line
// throws, the rest of that Write is dropped and the error passed on.
class TLineSink : public TByteSink {
public:
    void Write(std::string_view bytes) override;

protected:
    virtual void Line(const std::string& line) = 0;

private:
    std::string m_pending;
};

// Appends every line to a list the caller owns, one entry per line.
class TListSink : public TLineSink {
public:
    explicit TListSink(std::vector<std::string>& target) : m_target(target) {}

protected:
    void Line(const std::string& line) override { m_target.push_back(line); }

private:
    std::vector<std::string>& m_target;
};
