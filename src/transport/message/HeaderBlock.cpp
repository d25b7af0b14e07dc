#include "transport/message/HeaderBlock.h"

#include <string_view>

#include "base/Ascii.h"
#include "base/Text.h"
#include "transport/message/HeaderField.h"
#include "transport/message/WireMessage.h"

TStrings HeaderBlockLines(const TWireMessage& message)
{
    TStrings block;
    for (const std::string& entry : message.Headers()) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            block.push_back(MendedLine(entry));
            continue;
        }
        // The name is mended too: a line break in it must not start a header.
        const std::string name = MendedLine(std::string_view(entry).substr(0, eq));
        const std::string_view value = std::string_view(entry).substr(eq + 1);
        TStrings lines;
        if (EqualsNoCase(name, "To") && value == Joined(message.Too))
            lines = AddressFieldLines(name, message.Too);
        else if (EqualsNoCase(name, "Cc") && value == Joined(message.CCList))
            lines = AddressFieldLines(name, message.CCList);
        else
            lines = HeaderFieldLines(name, value);
        for (std::string& line : lines)
            block.push_back(std::move(line));
    }
    block.emplace_back();
    return block;
}
