#pragma once

#include <string>

#include "platform/registry/RegHive.h"
#include "platform/registry/RegTypes.h"

// A value's type and data as a command line gives and shows them: the type
// names REG_SZ, REG_DWORD, ..., DWORD numbers in decimal or 0x hexadecimal,
// binary data as two hex digits a byte. Stateless. The parsers throw
// ERegistryException with a text that names the bad argument.
class TRegValueText {
public:
    // Hex digits, two per byte, to bytes; what names the argument in the
    // error ("invalid <what> '<text>': ...").
    static std::string DecodeHex(const std::string& text, const char* what);
    // A decimal or 0x hexadecimal number up to 4294967295, as the four
    // little-endian data bytes of a DWORD.
    static std::string ParseDWord(const std::string& text);
    // REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY, without regard to case.
    static TRegDataType ParseType(const std::string& name);
    // "REG_SZ" and so on; "REG_TYPE_<n>" for a number with no name.
    static std::string TypeName(TRegDataType type);
    // The data for display: strings as they stand, a DWORD as 0x hex, a
    // multi-string with "\0" between its parts, anything else as upper-case
    // hex digits.
    static std::string ShowData(const TRegValue& value);
};
