#include "transport/message/QuotedPrintable.h"

#include <string>

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

bool IsLiteral(unsigned char c, bool atEnd)
{
    if (c == ' ' || c == '\t')
        return !atEnd; // trailing white space would be lost in transport (rule 3)
    return c >= 33 && c <= 126 && c != '=';
}

} // namespace

TStrings QuotedPrintableLines(std::string_view line)
{
    TStrings out;
    std::string current;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        std::string piece;
        if (IsLiteral(c, i + 1 == line.size())) {
            piece = static_cast<char>(c);
        } else {
            piece = {'=', Hex[c >> 4], Hex[c & 0x0F]};
        }
        // The last piece of the line needs no room for a soft break after it.
        const std::size_t room = i + 1 == line.size() ? QuotedPrintableLineLimit : QuotedPrintableLineLimit - 1;
        if (current.size() + piece.size() > room) {
            out.push_back(current + "=");
            current.clear();
        }
        current += piece;
    }
    out.push_back(std::move(current));
    return out;
}
