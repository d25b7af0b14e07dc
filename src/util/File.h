#pragma once

#include <cstdint>
#include <string>

#include "platform/os/SysFile.h"

// One open file with the system's failure texts. Every failing operation
// that records a failure leaves the system's text for it in Reason; the
// object itself shows nothing. Counts, positions and sizes are signed 32-bit.
// Used by one thread at a time.
class TFile {
public:
    enum Mode : int {
        ModeRead = 1,
        ModeWrite = 2,
        ModeReplace = 4, // with ModeWrite: create, or empty an existing file
    };

    // Longest name that fits FileName (the platform's path limit less the
    // terminating zero). Longer names are refused as a failure.
    static constexpr std::size_t MaxNameLength = 259;

    TFile() = default;
    ~TFile(); // closes an open file
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // true when the file is open; false with Reason set, no file open.
    //   ModeWrite (+ModeReplace): write, others may write; ModeReplace
    //     creates or empties the file, without it an existing file is kept
    //     and a missing one created. Other TFile readers are locked out.
    //   ModeWrite|ModeRead: read and write, others may do both.
    //   ModeRead: an existing file, others may read but not write.
    //   0: an existing file for queries only (Size), shared with nobody.
    //   anything else without ModeRead or ModeWrite: always refused.
    // Callers use 1 (read an existing file) and 6 (write a new or emptied
    // file). An open file is closed first. Names longer than MaxNameLength
    // are refused (ENAMETOOLONG) and leave FileName as it was.
    bool Open(const std::string& name, int mode);
    void Close();

    // Bytes moved (0 at the end of the file), or -1 with Reason set.
    int32_t Read(void* buffer, int32_t count);
    int32_t Write(const void* buffer, int32_t count);

    // New / current position, file size; -1 on failure, nothing recorded.
    int32_t Seek(int32_t position);
    int32_t Position();
    int32_t Size();

    bool Delete(const std::string& name);
    // true when the file can be opened for reading (a file locked by a
    // writer counts as missing). A file this object holds stays open.
    bool Exists(const std::string& name);
    // true when the directory (or any entry of that name) exists afterwards.
    // Only the last component is created.
    bool MakeDirectory(const std::string& path);

    bool IsOpen() const { return m_handle.IsValid(); }

    // Text after the last separator ("/"; on Windows "\" or "/", see
    // IsPathSeparator), the first character never examined; a null path
    // gives "".
    static std::string FileNamePart(const char* path);
    static std::string FileNamePart(const std::string& path) { return FileNamePart(path.c_str()); }
    // Text up to and including the last separator (the first character is
    // never examined); "" when there is none.
    static std::string DirectoryPart(const std::string& path);

    // The last name handed to Open, Delete, Exists or MakeDirectory.
    std::string FileName;
    // The system's text for the last recorded failure; empty until then.
    std::string Reason;

private:
    void RecordFailure(int error);

    SysFile::Handle m_handle;
};
