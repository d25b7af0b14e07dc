#pragma once

#include <string>

#include "platform/registry/RegHive.h"

// Writes a hive as "REGEDIT4" text in UTF-8: plain texts as "..." so that the
// file stays readable, any string that holds control bytes or bytes that are
// not UTF-8 as hex(1): so that every byte round-trips through TRegParser.
// Hex lists wrap below 80 columns.
class TRegFormatter {
public:
    // The key and its subkeys (the whole hive for ""); "" when the key is
    // missing. Throws ERegistryException for a key name NormaliseKey refuses.
    static std::string Format(const TRegHive& hive, const std::string& key = "");
};
