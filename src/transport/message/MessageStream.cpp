#include "transport/message/MessageStream.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "base/Exception.h"
#include "transport/message/ByteSink.h"

namespace {

std::string Counted(std::uint64_t declared)
{
    return "the " + std::to_string(declared) + " bytes counted before it was written";
}

// The writer's end of the pipe. It refuses the first byte past the declared
// size, so the pipe never holds a byte the reader could send in error.
class TPipeSink : public TByteSink {
public:
    TPipeSink(TBytePipe& pipe, std::uint64_t declared, const TMessageStream::TStopCheck& stopped)
        : m_pipe(pipe), m_declared(declared), m_stopped(stopped)
    {
    }

    void Write(std::string_view bytes) override
    {
        // The writer's pieces are at most one batch of the encoder's (64
        // KiB): a stop is seen within milliseconds however large the message.
        if (m_stopped && m_stopped())
            throw EPipeClosed(TBytePipe::StoppedText);
        if (bytes.size() > m_declared - m_written)
            throw Exception("The message came to more than " + Counted(m_declared) +
                            " (a file changed while it was being sent); it was not sent.");
        m_pipe.Write(bytes);
        m_written += bytes.size();
    }

    std::uint64_t Written() const { return m_written; }

private:
    TBytePipe& m_pipe;
    const std::uint64_t m_declared;
    const TMessageStream::TStopCheck& m_stopped;
    std::uint64_t m_written = 0;
};

} // namespace

TMessageStream::TMessageStream(std::uint64_t declared, TWrite write, TStopCheck stopped)
    : m_declared(declared)
    , m_pipe(PipeBytes, stopped)
    , m_writer([this, write = std::move(write), stopped = std::move(stopped)] { RunWriter(write, stopped); })
{
}

TMessageStream::~TMessageStream()
{
    m_pipe.Cancel();
    m_writer.join();
}

void TMessageStream::RunWriter(const TWrite& write, const TStopCheck& stopped) noexcept
{
    try {
        TPipeSink sink(m_pipe, m_declared, stopped);
        write(sink);
        if (sink.Written() != m_declared)
            throw Exception("The message came to " + std::to_string(sink.Written()) + " bytes, not " +
                            Counted(m_declared) + " (a file changed while it was being sent); it was not sent.");
        m_pipe.Close();
    } catch (...) {
        m_pipe.Fail(std::current_exception());
    }
}

std::size_t TMessageStream::Read(char* buffer, std::size_t size)
{
    if (m_read == m_declared) {
        // Only for a message of no bytes; otherwise the last Read waited.
        m_pipe.WaitForEnd();
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_declared - m_read));
    const std::size_t got = m_pipe.Read(buffer, want);
    // The writer closes the pipe only after all the declared bytes.
    assert((got > 0 || want == 0) && "the pipe ended before the declared size");
    m_read += got;
    // The last byte goes only once the writer has ended well: it could still
    // find a byte too many, or fail.
    if (m_read == m_declared)
        m_pipe.WaitForEnd();
    return got;
}
