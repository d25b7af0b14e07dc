#pragma once

#include <optional>
#include <string>
#include <string_view>

// The little HTTP/1.x (RFC 9112) the loopback listener speaks with the
// browser of a sign-in: the target of a request head and the whole answer
// to it, apart from any socket.

// The target of a request head ("GET <target> HTTP/1.x" up to its first
// CR LF, the target visible ASCII only); nullopt for anything else.
std::optional<std::string> RequestTarget(std::string_view head);

// The whole HTTP/1.1 answer: status line, headers (an HTML page of html's
// length, not to be stored, the connection closed after it) and html.
std::string ResponseText(int status, const std::string& html);
