#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The body of a mail API request, read in pieces from the spooled message so
// that no copy of a large message is held in memory: the bytes as they
// stand (Gmail), or their base64 without line breaks (Graph).
class TMailApiBody {
public:
    // message is not owned; reading starts at its beginning.
    TMailApiBody(std::FILE* message, bool base64);

    // Fills up to size bytes of buffer and returns how many; 0 at the end.
    // Throws Exception when the file cannot be read.
    std::size_t Read(char* buffer, std::size_t size);

private:
    std::FILE* m_message;
    bool m_base64;
    std::string m_pending; // encoded, not yet handed out
    std::size_t m_at = 0;
};
