#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "transport/message/ByteSource.h"

// The body of a mail API request, read in pieces from a byte source (the
// message as it is written, the spooled draft, an attachment's file) so
// that no copy of a large message is held in memory: the bytes as they
// stand (Gmail, a range of an upload), or their base64 without line breaks
// (Graph), with optional bytes before and after them (the JSON around an
// attachment's content).
class TMailApiBody {
public:
    // source makes the source (empty: before and after alone); one is made
    // at once, and a fresh one at each Restart.
    TMailApiBody(TByteSourceMaker source, bool base64, std::string before = {}, std::string after = {});
    ~TMailApiBody();
    TMailApiBody(const TMailApiBody&) = delete;
    TMailApiBody& operator=(const TMailApiBody&) = delete;

    // Fills up to size bytes of buffer and returns how many; 0 at the end.
    // Throws what the source throws.
    std::size_t Read(char* buffer, std::size_t size);
    // Goes back to the body's first byte, with a fresh source (for a
    // request sent once more). Throws what making the source throws.
    void Restart();

private:
    enum class TPart { Before, Source, After, Done };

    // The next piece of the source as it is sent, into m_pending; false at
    // the source's end.
    bool NextPiece();

    TByteSourceMaker m_maker;
    std::unique_ptr<TByteSource> m_source;
    bool m_base64;
    std::string m_before;
    std::string m_after;
    TPart m_part = TPart::Before;
    std::string m_pending; // of the source, encoded, ready to hand out
    std::size_t m_at = 0;  // handed out of the part's text or m_pending
};
