#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Replaces (or creates) the file at path with text atomically: a new file
// beside it (".<name>.tmp-" and six random letters or digits, a name no
// person picks, so that a cleaner can tell it from a user's own copies),
// fsync, rename over it, fsync of the folder; the new file is
// readable by its owner only. A path that is a symbolic link stays one: the
// file it points at is replaced, beside itself. Throws EFileError("Cannot
// write <path>: <reason>"), also for a path that names a device or FIFO; the
// file is unchanged then. On Windows the new file is moved over the old one
// with MOVEFILE_WRITE_THROUGH, takes its folder's inherited permissions, and
// replaces a link in its place rather than following it.
void WriteFileAtomically(const std::string& path, std::string_view text);

// Makes the folder and its missing parents (owner-only; on Windows with the
// inherited permissions, a drive or share root never made). Throws
// EFileError("Cannot make the folder <path>: <reason>").
void MakeFolders(const std::string& path);

// The random part of a temporary file's name: six letters or digits.
inline constexpr std::size_t TemporaryRandomLength = 6;

// ".<fileName>.tmp-": what the temporary files made for fileName start with.
std::string TemporaryPrefix(const std::string& fileName);
// true when entry (a name in a folder) is one of fileName's temporary files.
bool IsTemporaryName(const std::string& entry, const std::string& fileName);
