// TWireMessage::FromArpa on arbitrary address texts. Besides surviving, the
// parts must come from the text itself: the address is a piece of it, the
// display name a piece of it or the address, and the helpers agree.
// The same text as a From and a Subject value must become header lines that
// no byte of it can break: no CR or LF, continuation lines begin with a
// blank, ASCII comes back by unfolding, and an encoded Subject is printable
// ASCII within 78 characters a line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/message/Charset.h"
#include "transport/message/HeaderField.h"
#include "transport/message/WireMessage.h"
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

    const std::string mended = MendedLine(text);
    for (const char* name : {"From", "Subject"}) {
        const TStrings lines = HeaderFieldLines(name, text);
        std::string unfolded;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find_first_of("\r\n") != std::string::npos)
                __builtin_trap();
            if (i > 0 && (lines[i].empty() || lines[i][0] != ' '))
                __builtin_trap();
            unfolded += lines[i];
        }
        if (CharsetOf(mended) == TCharset::Ascii && unfolded != std::string(name) + ": " + mended)
            __builtin_trap();
        if (CharsetOf(mended) != TCharset::Ascii && std::string(name) == "Subject") {
            for (const std::string& line : lines) {
                if (line.size() > HeaderLineLimit)
                    __builtin_trap();
                for (const char c : line) {
                    if (c < 32 || c > 126)
                        __builtin_trap();
                }
            }
        }
    }
    return 0;
}
