#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

#include "transport/message/ByteSource.h"

// A range of an open file as a byte source: the spooled draft of a message,
// an attachment or a range of it for an upload.
class TFileRange : public TByteSource {
public:
    static constexpr std::uint64_t ToTheEnd = std::numeric_limits<std::uint64_t>::max();

    // file is not owned; reading starts at offset and takes at most length
    // bytes. Throws Exception when the file cannot be positioned.
    TFileRange(std::FILE* file, std::uint64_t offset = 0, std::uint64_t length = ToTheEnd);
    // A maker of such ranges, each positioned afresh.
    static TByteSourceMaker Maker(std::FILE* file, std::uint64_t offset = 0, std::uint64_t length = ToTheEnd);

    // Throws Exception ("The spooled message cannot be read: ...") when the
    // file cannot be read.
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    std::FILE* m_file;
    std::uint64_t m_left;
};
