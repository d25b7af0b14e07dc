#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"

class TByteSink;

// Raised when a file to encode cannot be opened: "Cannot open file <path>".
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Base of the encoder; carries nothing of its own.
class TWireCoder {};

// Handler for lines that have no target object.
using TWriteLnEvent = std::function<void(TWireCoder& sender, const std::string& line)>;

// Where an encoder's lines go: a list of strings (one entry per line), a
// stream (each line followed by CR LF), a byte sink (a connection's among
// them; each line followed by CR LF), or nothing (the encoder's OnWriteLn). Converts
// implicitly from each, so any of them can be passed where a target is
// expected; no other kind of object can be.
class TEncodeTarget {
public:
    TEncodeTarget(std::nullptr_t = nullptr) {}
    TEncodeTarget(std::vector<std::string>& list) : m_list(&list) {}
    TEncodeTarget(std::ostream& stream) : m_stream(&stream) {}
    TEncodeTarget(TByteSink& sink) : m_sink(&sink) {}

    std::vector<std::string>* List() const { return m_list; }
    std::ostream* Stream() const { return m_stream; }
    TByteSink* Sink() const { return m_sink; }

private:
    std::vector<std::string>* m_list = nullptr;
    std::ostream* m_stream = nullptr;
    TByteSink* m_sink = nullptr;
};

// Base64 (RFC 2045 section 6.8) for MIME attachments: 45 input bytes per
// line, so a full line has 60 characters. Holds no state between calls.
class TWireEncoder : public TWireCoder {
public:
    // Input bytes per encoded line.
    static constexpr std::size_t LineBytes = 45;

    // One to three bytes as four characters, padded with "=".
    static std::string EncodeUnit(std::string_view bytes);
    // The bytes in groups of three; only the last group can carry "=".
    static std::string EncodeLine(std::string_view bytes);

    // Encodes the file at path into lines of 60 characters (the last one
    // shorter) written to target, then one empty line. The file is opened
    // for reading, other writers shut out while it is open, and read in
    // pieces, so memory use does not grow with its size. For a sink target
    // the work is reported through its BeginWork / DoWork / EndWork, ended
    // also on failure.
    // Throws EFOpenError "Cannot open file <path>" before anything is
    // written; a read error (Exception naming the path) or the target's
    // write error is passed on, and then no empty line is written.
    void EncodeFile(TEncodeTarget target, const std::string& path);

    // Writes one line to target. Without a target the line goes to
    // OnWriteLn; throws Exception "No Event Defined" when that is not set.
    void DoWriteLn(TEncodeTarget target, const std::string& line);

    TWriteLnEvent OnWriteLn;

private:
    // Hands a batch of whole lines (each ending in CR LF) to a stream or a
    // sink target.
    void WriteBatch(const TEncodeTarget& target, const std::string& batch);
};
