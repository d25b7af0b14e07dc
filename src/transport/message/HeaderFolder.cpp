#include "transport/message/HeaderFolder.h"

#include "transport/message/EncodedWords.h"

namespace {

// The shortest encoded-word worth starting on a line: charset, Q form and one
// encoded UTF-8 character of four bytes.
constexpr std::size_t ShortestUsefulWord = 30;

} // namespace

THeaderFolder::THeaderFolder(std::string_view name, std::size_t limit) : m_limit(limit), m_line(name)
{
    m_line += ':';
}

void THeaderFolder::Fold()
{
    m_done.push_back(std::move(m_line));
    m_line.clear();
    m_hasPiece = false;
}

void THeaderFolder::Add(std::string_view piece, TJoin join)
{
    if (join == TJoin::Blank) {
        // Folding needs something on the line before the fold, and an empty
        // piece would leave a continuation line of blanks only.
        if (m_hasPiece && !piece.empty() && m_line.size() + 1 + piece.size() > m_limit)
            Fold();
        m_line += ' ';
    }
    m_line += piece;
    m_hasPiece = m_hasPiece || !piece.empty();
}

void THeaderFolder::AddEncoded(std::string_view text, TCharset charset)
{
    std::size_t room = m_line.size() + 1 < m_limit ? m_limit - m_line.size() - 1 : 0;
    // Even right after "Name:" a fold is allowed (the value may begin with
    // folding white space), and better than a word past the limit.
    if (room < ShortestUsefulWord) {
        Fold();
        room = m_limit - 1;
    }
    for (const std::string& word : EncodedWords(text, charset, room, m_limit - 1))
        Add(word, TJoin::Blank);
}

TStrings THeaderFolder::Lines() const
{
    TStrings lines = m_done;
    lines.push_back(m_line);
    return lines;
}
