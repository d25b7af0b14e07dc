#pragma once

#include <string>
#include <string_view>

#include "platform/registry/RegHive.h"

// Reads .reg text into a hive: the "REGEDIT4" form (its bytes taken as they
// stand, a UTF-8 byte order mark skipped) and the "Windows Registry Editor
// Version 5.00" form in UTF-16LE with a byte order mark, whose hex(1), hex(2)
// and hex(7) texts are turned into UTF-8.
class TRegParser {
public:
    // Applies the text in bytes to hive: sections create keys, "[-KEY]"
    // deletes a key with its subkeys, "name"=- deletes a value. Throws
    // ERegistryException("<fileName>:<line>: <what is wrong>") and leaves
    // hive unchanged when the text cannot be parsed.
    static void Load(TRegHive& hive, std::string_view bytes, const std::string& fileName);
};
