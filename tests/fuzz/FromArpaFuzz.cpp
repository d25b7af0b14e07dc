// TWireMessage::FromArpa on arbitrary address texts. Besides surviving, the
// parts must come from the text itself: the address is a piece of it, the
// display name a piece of it or the address, and the helpers agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/WireMessage.h"
#include "base/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string address, name;
    TWireMessage::FromArpa(text, address, name);

    if (text.find(address) == std::string::npos)
        __builtin_trap();
    if (name != address && text.find(name) == std::string::npos)
        __builtin_trap();
    if (name.empty() && !address.empty())
        __builtin_trap();
    if (TWireMessage::ExtractAddr(text) != address || TWireMessage::ExtractReal(text) != name)
        __builtin_trap();

    bool refused = false;
    try {
        TWireMessage::ValidateAddr(text, "From");
    } catch (const Exception&) {
        refused = true;
    }
    if (refused != address.empty())
        __builtin_trap();
    return 0;
}
