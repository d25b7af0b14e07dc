#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// A scratch file for bytes too many to hold in memory, which the system
// frees however the program ends: on POSIX made 0600 in $TMPDIR (or /tmp)
// and unlinked at once, so it has no name another process could open; on
// Windows made in %TEMP% shared with nobody and deleted when it is closed.
// Written from the start, then read back from the start.
class TSpoolFile {
public:
    // Throws EFileError naming the folder when no file can be made there.
    TSpoolFile();
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Appends bytes. Throws EFileError ("The message could not be spooled:
    // No space left on device") when the system refuses them.
    void Write(std::string_view bytes);
    // Flushes what was written and goes back to the start for reading.
    // Returns how many bytes the file holds. Throws EFileError.
    std::uint64_t Rewind();
    // The open file, for reading after Rewind.
    std::FILE* File() const { return m_file; }

private:
    // "No scratch file for the message could be made in <folder>: <reason>".
    [[noreturn]] static void FailToMake(const std::string& folder, int error);
    [[noreturn]] void Fail(int error) const;
    // How many bytes the file holds; each system's SpoolFile. Throws
    // EFileError.
    std::uint64_t Size() const;

    std::FILE* m_file = nullptr;
};
