#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// Where bytes come from, read in order from the first: a file, a message
// being written on another thread. The other end of a TByteSink.
class TByteSource {
public:
    virtual ~TByteSource() = default;

    // Fills 1..size bytes of buffer and returns how many, or 0 at the end
    // (and only there); a size of 0 returns 0. Throws the source's own error
    // when its bytes cannot be had.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// Makes a source that reads from the first byte; each call a fresh one, so
// that whatever is sent twice (a request sent again) starts from the start.
using TByteSourceMaker = std::function<std::unique_ptr<TByteSource>()>;
