#include "auth/UrlQuery.h"

#include "base/Ascii.h"

namespace {

std::string Decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0
                   && HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string query;
    for (const auto& [name, value] : fields) {
        if (!query.empty())
            query += '&';
        query += PercentEncode(name) + '=' + PercentEncode(value);
    }
    return query;
}

std::map<std::string, std::string> ParseQuery(std::string_view target, std::string* path)
{
    const std::size_t mark = target.find('?');
    if (path)
        *path = std::string(target.substr(0, mark));
    std::map<std::string, std::string> fields;
    if (mark == std::string_view::npos)
        return fields;
    std::string_view rest = target.substr(mark + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        const std::string name = Decode(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
        fields.emplace(name, value);
    }
    return fields;
}
