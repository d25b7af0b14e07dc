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
    // The path with the symbolic links of its last part followed: for File
    // the replacement happens beside the link's target and the link keeps
    // pointing at the new contents; for Stream it names the device or FIFO
    // itself, or a process's open file (/proc/self/fd/1).
    std::string Path;
};

// Throws EFileError("<path>: <reason>") for a folder, a chain of links that
// does not end (or is longer than 40), a path that cannot be examined, or a
// link that the kernel's protected_symlinks rule would not follow: one in a
// sticky, world-writable folder (/tmp) whose owner is neither the user nor
// the folder's owner.
TOutputPath ResolveOutputPath(const std::string& path);

// Writes all of text to the device, FIFO or process's open file that path
// leads to: opened without create or truncation, the last part without
// following a link, and checked after opening to be what was examined.
// Blocks on a FIFO until a reader comes. A FIFO or device that belongs to
// another user (not root) is refused before it is opened, nothing written.
// Throws EFileError("Cannot write <path>: <reason>"), also for a regular file.
void WriteThrough(const std::string& path, std::string_view text);
