#include "base/Text.h"

#include <cstdlib>
#include <utility>

std::string IntToCommaText(int32_t value)
{
    // Through int64_t so that the magnitude of INT32_MIN fits.
    const int64_t wide = value;
    const std::string digits = std::to_string(wide < 0 ? -wide : wide);
    std::string result;
    if (wide < 0)
        result += '-';
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    result += digits.substr(0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        result += ',';
        result += digits.substr(i, 3);
    }
    return result;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* NextToken(const char* p, char* buffer, int limit)
{
    const auto value = [](const char* c) { return static_cast<unsigned char>(*c); };
    while (*p != '\0' && value(p) <= 32)
        ++p;
    if (*p == '\0')
        return nullptr;
    int stored = 0;
    for (; value(p) >= 32; ++p) {
        if (stored < limit)
            buffer[stored++] = *p;
    }
    buffer[stored] = '\0';
    return p;
}

std::string DigitsOnly(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (IsDigit(c))
            result += c;
    }
    return result;
}

TStrings SplitLines(const std::string& text)
{
    TStrings lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i < text.size() && text[i] == '\n')
            ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::string Joined(const TStrings& list, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += separator;
        out += list[i];
    }
    return out;
}
