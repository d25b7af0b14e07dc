#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

// The body of a mail API request, read in pieces from a file (the spooled
// message, an attachment) so that no copy of a large message is held in
// memory: the bytes as they stand (Gmail, a range of an upload), or their
// base64 without line breaks (Graph), with optional bytes before and after
// them (the JSON around an attachment's content).
class TMailApiBody {
public:
    static constexpr std::uint64_t ToTheEnd = std::numeric_limits<std::uint64_t>::max();

    // file is not owned (nullptr: before and after alone); reading starts at
    // offset and takes at most length bytes of it.
    TMailApiBody(std::FILE* file, bool base64, std::uint64_t offset = 0, std::uint64_t length = ToTheEnd,
                 std::string before = {}, std::string after = {});

    // Fills up to size bytes of buffer and returns how many; 0 at the end.
    // Throws Exception when the file cannot be read.
    std::size_t Read(char* buffer, std::size_t size);

private:
    // The next piece of the file as it is sent; "" at its end.
    std::string NextPiece();

    std::FILE* m_file;
    bool m_base64;
    std::uint64_t m_left;    // of the file, not yet read
    std::string m_pending;   // ready to hand out
    std::size_t m_at = 0;
    std::string m_after;
    bool m_fileDone = false;
};
