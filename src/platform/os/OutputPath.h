#pragma once

#include <string>
#include <string_view>

// What a path names when text is to be written to it. A regular file is
// replaced atomically (a new file beside it, renamed over it); a device, a
// FIFO, a socket or a process's open file (/dev/stdout, /proc/self/fd/N) is
// written through, since replacing it would put a plain file where the
// device or link was.
enum class TOutputKind {
    File,   // regular, or not there yet: replace or create at Path
    Stream, // write through to what path names
};

struct TOutputPath {
    TOutputKind Kind = TOutputKind::File;
    // For File: the path with the symbolic links of its last part followed,
    // so that the replacement happens beside the link's target and the link
    // keeps pointing at the new contents. For Stream: the path as given.
    std::string Path;
};

// Throws EFileError("<path>: <reason>") for a folder, a chain of
// links that does not end (or is longer than 40), or a path that cannot be
// examined.
TOutputPath ResolveOutputPath(const std::string& path);

// Opens the existing path for writing (no create, no truncation beyond what
// the device does) and writes all of text. Blocks on a FIFO until a reader
// comes. Throws EFileError("Cannot write <path>: <reason>").
void WriteThrough(const std::string& path, std::string_view text);
