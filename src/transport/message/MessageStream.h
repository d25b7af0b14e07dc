#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "transport/message/ByteSource.h"
#include "transport/message/BytePipe.h"

class TByteSink;

// A message read while it is being written: write (a TMimeWriter over the
// message, say) runs on a thread of this object's own into a TBytePipe of
// PipeBytes, and Read takes the bytes out as they come, so a large message
// goes out at once, with no copy of it in a file or in memory.
//
// The message is to be exactly declared bytes long (as counted before it is
// written): a writer that makes more or fewer fails the reading, and the
// last byte is only handed out once the writer has ended well, so a reader
// that sends what it reads never completes a message of the wrong length.
//
// The writer ends at the stop check (asked before each of its writes and
// while either side waits), when the reader goes (the destructor), or when
// write throws; the destructor joins it, whatever happened.
class TMessageStream : public TByteSource {
public:
    using TWrite = std::function<void(TByteSink& sink)>;
    using TStopCheck = TBytePipe::TStopCheck;
    // Room for the writer's pieces (64 KiB) while an HTTPS client takes one
    // of its reads (1 MiB).
    static constexpr std::size_t PipeBytes = 2 * 1024 * 1024;

    // Starts write on the writer thread at once. write must not outlive
    // what it writes from; stopped may be empty.
    TMessageStream(std::uint64_t declared, TWrite write, TStopCheck stopped);
    // Cuts the writer's waits and joins it. Never throws.
    ~TMessageStream() override;
    TMessageStream(const TMessageStream&) = delete;
    TMessageStream& operator=(const TMessageStream&) = delete;

    // 1..size bytes of the message, 0 after its last. Throws what write
    // threw (an attachment that cannot be read: EFOpenError), Exception when
    // the message is longer or shorter than declared, EPipeClosed
    // (TBytePipe::StoppedText) at a stop.
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    void RunWriter(const TWrite& write, const TStopCheck& stopped) noexcept;

    const std::uint64_t m_declared;
    std::uint64_t m_read = 0;
    TBytePipe m_pipe;
    std::thread m_writer; // last: started once the rest is made
};
