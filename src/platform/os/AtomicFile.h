#pragma once

#include <string>
#include <string_view>

// Replaces (or creates) the file at path with text atomically: a new file
// beside it, fsync, rename over it, fsync of the folder; the new file is
// readable by its owner only. A path that is a symbolic link stays one: the
// file it points at is replaced, beside itself. Throws EFileError("Cannot
// write <path>: <reason>"), also for a path that names a device or FIFO; the
// file is unchanged then.
void WriteFileAtomically(const std::string& path, std::string_view text);

// Makes the folder and its missing parents (owner-only). Throws
// EFileError("Cannot make the folder <path>: <reason>").
void MakeFolders(const std::string& path);
