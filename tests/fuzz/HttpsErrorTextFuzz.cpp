// The shortening of what goes into an HTTPS or OAuth error text, on
// arbitrary bytes: a provider's error and description become one printable
// line of bounded length, and an address loses its user name, password,
// query and fragment. The input is split into an address, an error and a
// description at the first two NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OAuthCheck.h"
#include "auth/TokenReply.h"
#include "platform/net/HttpsClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string url = input.substr(0, first);
    const std::string error = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    const std::string description = second == std::string::npos ? "" : input.substr(second + 1);

    const std::string text = OAuthErrorText("The OAuth2 token request was refused", error, description);
    if (!Printable(text) || text.size() > 900 || text.back() != '.')
        __builtin_trap();

    const std::string shown = THttpsClient::ShownUrl(url);
    if (shown.find_first_of("?#") != std::string::npos)
        __builtin_trap();
    // What stays is the address without the user info: the scheme, then
    // what followed the last "@" of the authority.
    const std::size_t scheme = shown.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    if (shown.substr(hostStart, shown.find('/', hostStart) - hostStart).find('@') != std::string::npos)
        __builtin_trap();
    if (url.find(shown.substr(hostStart)) == std::string::npos)
        __builtin_trap();
    return 0;
}
