#include "platform/net/LoopbackHttp.h"

namespace {

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

std::optional<std::string> RequestTarget(std::string_view head)
{
    // "GET <target> HTTP/1.1" (RFC 9112 3): the target is visible ASCII
    // only (a browser sends the rest percent-encoded), the version is all
    // that follows it.
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = head.substr(0, lineEnd);
    if (line.substr(0, 4) != "GET ")
        return std::nullopt;
    const std::size_t second = line.find(' ', 4);
    if (second == std::string_view::npos || second == 4)
        return std::nullopt;
    const std::string_view target = line.substr(4, second - 4);
    for (const char c : target) {
        if (c <= 0x20 || c >= 0x7f)
            return std::nullopt;
    }
    const std::string_view version = line.substr(second + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.'
        || !digit(version[7]))
        return std::nullopt;
    return std::string(target);
}

std::string ResponseText(int status, const std::string& html)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status)
           + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size())
           + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
}
