#pragma once

// What every OAuth harness asks of a text meant for a terminal or a journal.

#include <string_view>

#include "base/Ascii.h"

// No control byte and no sequence a terminal would act on.
inline bool Printable(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || HiddenControlLength(text, i) != 0)
            return false;
    }
    return true;
}
