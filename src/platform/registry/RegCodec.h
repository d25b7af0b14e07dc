#pragma once

#include <string>
#include <string_view>

// The text encodings a .reg file comes in, and the byte classes the format
// cares about. Stateless.
class TRegCodec {
public:
    // Bytes below 0x20 and DEL.

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool IsUtf8(std::string_view text);

    // UTF-16LE (no byte order mark) to UTF-8. false on an odd byte count or
    // an unpaired surrogate; out then holds what was converted before the
    // fault.
    static bool Utf16ToUtf8(std::string_view bytes, std::string& out);

    // The text of a .reg file's bytes, told by its byte order mark: UTF-16LE
    // is converted into storage (and the result points into it), a UTF-8
    // mark is skipped, anything else is taken as it stands. Throws
    // ERegistryException("<fileName>:<line>: <what is wrong>") for UTF-16
    // that does not decode (the line is where the fault is) and for UTF-16
    // big-endian, which is not supported.
    static std::string_view DecodeFile(std::string_view bytes, const std::string& fileName, std::string& storage);
};
