#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

// Where a message's bytes go: a connection, a string, a file. A writer
// formats into a sink and never learns which one it is (the format apart
// from the wire).
//
// Write throws the sink's own error when the bytes cannot be taken; what was
// taken before stays taken.
class TByteSink {
public:
    virtual ~TByteSink() = default;

    virtual void Write(std::string_view bytes) = 0;
    // line followed by CR LF, handed over in one Write.
    void WriteLn(std::string_view line);

    // Progress of a long piece of work (an attachment's bytes): total bytes,
    // then the position reached, then its end (also after a failure). A
    // sink that reports nothing ignores them.
    virtual void BeginWork(int /*total*/) {}
    virtual void DoWork(int /*position*/) {}
    virtual void EndWork() {}
};

// Appends everything to a string the caller owns.
class TStringSink : public TByteSink {
public:
    explicit TStringSink(std::string& target) : m_target(target) {}
    void Write(std::string_view bytes) override { m_target.append(bytes); }

private:
    std::string& m_target;
};

// Writes to a stream the caller owns (a std::ofstream for a file). Throws
// Exception "Stream write error" once the stream has failed.
class TStreamSink : public TByteSink {
public:
    explicit TStreamSink(std::ostream& target) : m_target(target) {}
    void Write(std::string_view bytes) override;

private:
    std::ostream& m_target;
};
