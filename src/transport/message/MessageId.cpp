#include "transport/message/MessageId.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/ProcessId.h"
#include "platform/os/Random.h"

namespace {

constexpr char Hex[] = "0123456789abcdef";

// atext of RFC 5322 section 3.2.3.
bool IsAtext(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != '\0';
}

bool IsDotAtom(std::string_view text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = '\0';
    for (const char c : text) {
        if (c == '.' ? previous == '.' : !IsAtext(c))
            return false;
        previous = c;
    }
    return true;
}

// no-fold-literal: "[" dtext "]", dtext being printable ASCII but "[", "]", "\".
bool IsDomainLiteral(std::string_view text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    for (const char c : text.substr(1, text.size() - 2)) {
        if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\')
            return false;
    }
    return true;
}

bool IsIdRight(std::string_view text)
{
    return IsDotAtom(text) || IsDomainLiteral(text);
}

void AppendHex(std::string& out, const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        out += Hex[bytes[i] >> 4];
        out += Hex[bytes[i] & 0x0F];
    }
}

} // namespace

std::string MakeMessageId(std::string_view domain)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    unsigned char random[16] = {};
    if (!GetRandomBytes(random, sizeof random)) {
        static std::atomic<std::uint64_t> counter{0};
        const std::uint64_t standIn[2] = {CurrentProcessId(), ++counter};
        std::memcpy(random, standIn, sizeof random);
    }

    std::string id = "<";
    char time[32];
    const int n = std::snprintf(time, sizeof time, "%llx", static_cast<unsigned long long>(micros));
    id.append(time, static_cast<std::size_t>(n));
    id += '.';
    AppendHex(id, random, sizeof random);
    id += '@';
    id += domain;
    id += '>';
    return id;
}

std::string MessageIdDomain(std::string_view senderAddress, std::string_view hostName)
{
    const std::size_t at = senderAddress.rfind('@');
    if (at != std::string_view::npos && IsIdRight(senderAddress.substr(at + 1)))
        return std::string(senderAddress.substr(at + 1));
    if (IsIdRight(hostName))
        return std::string(hostName);
    return "localhost";
}
