#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Exception.h"

class TByteSink;

// Raised when a file to encode cannot be opened: "Cannot open file <path>".
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Base of the encoder; carries nothing of its own.
class TWireCoder {};

// Handler for lines that have no target sink.
using TWriteLnEvent = std::function<void(TWireCoder& sender, const std::string& line)>;

// Base64 (RFC 2045 section 6.8) for MIME attachments: 45 input bytes per
// line, so a full line has 60 characters. Holds no state between calls.
//
// Its lines go to a byte sink (a string, a stream, a list of lines, a
// connection), each followed by CR LF, or without a sink to OnWriteLn.
class TWireEncoder : public TWireCoder {
public:
    // Input bytes per encoded line.
    static constexpr std::size_t LineBytes = 45;

    // The bytes EncodeFile writes for a file of fileBytes: its lines with
    // their CR LF, then the empty line.
    static std::uint64_t EncodedFileBytes(std::uint64_t fileBytes);

    // One to three bytes as four characters, padded with "=".
    static std::string EncodeUnit(std::string_view bytes);
    // The bytes in groups of three; only the last group can carry "=".
    static std::string EncodeLine(std::string_view bytes);

    // Encodes the file at path into lines of 60 characters (the last one
    // shorter) written to target, then one empty line. The file is opened
    // for reading, other writers shut out while it is open, and read in
    // pieces, so memory use does not grow with its size. The work is
    // reported through the target's BeginWork / DoWork / EndWork, ended also
    // on failure.
    // Throws EFOpenError "Cannot open file <path>" before anything is
    // written; a read error (Exception naming the path) or the target's
    // write error is passed on, and then no empty line is written.
    void EncodeFile(TByteSink& target, const std::string& path);
    // The same with every line handed to OnWriteLn; throws Exception
    // "No Event Defined" at the first line when that is not set.
    void EncodeFile(const std::string& path);

    // Writes one line, followed by CR LF, to target.
    void DoWriteLn(TByteSink& target, const std::string& line);

    TWriteLnEvent OnWriteLn;
};
