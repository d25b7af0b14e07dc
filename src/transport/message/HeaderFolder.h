#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Strings.h"
#include "transport/message/Charset.h"

// Whether a piece of a header value may start a continuation line.
enum class TJoin {
    Blank, // one blank before it, where the line may be folded
    Glued, // directly after the piece before it
};

// Builds one header field as the lines it is written as (RFC 5322 section
// 2.2.3): "Name:" and the pieces, folded before a blank when a line would
// grow past limit characters. Folding only turns a blank into CR LF + blank,
// so unfolding gives the value back. A piece is never cut, and a line is
// folded before its first piece only for encoded-words that would not fit
// after "Name:": a piece longer than a line stays long.
class THeaderFolder {
public:
    THeaderFolder(std::string_view name, std::size_t limit);

    // A piece without line breaks, written as it stands.
    void Add(std::string_view piece, TJoin join);
    // text as encoded-words (a blank before each), the first sized to what is
    // left of the current line.
    void AddEncoded(std::string_view text, TCharset charset);

    // The lines so far, the current one last; without CR LF.
    TStrings Lines() const;

private:
    void Fold();

    std::size_t m_limit;
    TStrings m_done;
    std::string m_line;
    bool m_hasPiece = false; // the current line holds a non-empty piece
};
