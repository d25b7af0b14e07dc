#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The file API of the platform layer: name-based opening with share modes,
// plain reads and writes, positioning, deletion and folder creation on top
// of the system's files. Every failing call leaves its error number in the
// calling thread's last error (GetLastError); FormatMessage turns a number
// into the system's text.
//
// On POSIX, share modes are kept with advisory open-file-description locks, so they
// bind every opener that goes through CreateFile, in this process or
// another one, and nobody else.
// On Windows they are the system's own share modes, which bind every
// opener; error numbers are the errno values of the system's codes
// (ERROR_SHARING_VIOLATION is EBUSY), and FormatMessage words them as on
// Linux (ErrorText). A device name (NUL, COM1, \\.\pipe\...) is refused
// as ErrorNotRegularFile without being opened.
namespace SysFile {

// Requested access; AccessNone opens for queries only.
enum Access : unsigned {
    AccessNone = 0,
    AccessRead = 1,
    AccessWrite = 2,
};

// What other openers may do while this handle is open.
enum Share : unsigned {
    ShareNone = 0,
    ShareRead = 1,
    ShareWrite = 2,
};

enum class Disposition {
    CreateAlways, // create, or empty an existing file
    CreateNew,    // create; EEXIST when the name exists (a file, a folder, a link)
    OpenAlways,   // open an existing file, else create it
    OpenExisting, // the file must exist
    Invalid,      // always refused (EINVAL)
};

// An open file: owns one descriptor (and the share locks held through it).
// Movable, not copyable; the destructor closes.
class Handle {
public:
    // What the system keeps for an open file; each system's SysFile
    // defines it, and how it is freed.
    struct TNative;
    struct TNativeDeleter {
        void operator()(TNative* native) const;
    };
    using TNativePtr = std::unique_ptr<TNative, TNativeDeleter>;

    Handle() = default;
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool IsValid() const { return m_native != nullptr; }
    unsigned Access() const { return m_access; }
    // Valid handles only.
    const TNative& Native() const { return *m_native; }

    // Closes the file; false (with the last error set) when the system
    // reported a failure. The handle is invalid afterwards either way.
    bool Close();

private:
    friend Handle CreateFile(const std::string&, unsigned, unsigned, Disposition);
    Handle(TNativePtr native, unsigned access);

    TNativePtr m_native;
    unsigned m_access = AccessNone;
};

enum class Origin { Begin, Current, End };

// The last error of an open refused because the name is neither a regular
// file nor a directory (a FIFO, socket or device). Above every errno value.
inline constexpr int ErrorNotRegularFile = 0x10001;

// Opens name. An invalid handle on failure. A conflict with the share mode
// of another opener (or of this open with an existing opener's access)
// fails with EBUSY and leaves the file untouched. Names with an embedded
// zero byte are refused (EINVAL). Directories cannot be opened (EISDIR);
// nor can anything else that is not a regular file (ErrorNotRegularFile).
// The open never blocks: a FIFO is refused whether or not it has a peer.
Handle CreateFile(const std::string& name, unsigned access, unsigned share, Disposition disposition);

// One transfer at the current position, continued across interrupted and
// short transfers; done is the number of bytes moved (0 at end of file).
// Needs the matching access (EBADF otherwise, also for an invalid handle).
bool ReadFile(const Handle& handle, void* buffer, uint32_t count, uint32_t& done);
bool WriteFile(const Handle& handle, const void* buffer, uint32_t count, uint32_t& done);

// New position in bytes from the start, or -1.
int64_t SetFilePointer(const Handle& handle, int64_t offset, Origin origin);
// File size in bytes, or -1.
int64_t GetFileSize(const Handle& handle);

// Closes and invalidates handle; false when the close reported a failure.
bool CloseHandle(Handle& handle);

// Removes a file (not a directory) by name.
bool DeleteFile(const std::string& name);
// Creates one directory (the parent must exist).
bool CreateDirectory(const std::string& path);
// true when an entry of exactly that name exists (any kind; a dangling
// symbolic link counts). Does not touch the last error.
bool EntryExists(const std::string& path);

// The calling thread's last error number (an errno value), 0 when none.
int GetLastError();
void SetLastError(int error);

// The system's text for error (strerror, in the current locale), or this
// layer's own text for ErrorNotRegularFile, at most maxLength bytes; empty
// when the system has no text for that number.
std::string FormatMessage(int error, std::size_t maxLength = 255);

} // namespace SysFile

// What each system does for SysFile (SysFilePosix.cpp, SysFileWin.cpp),
// for SysFile.cpp alone, never called from elsewhere: the checks of the arguments, the transfer loops
// and the last error are SysFile.cpp's. Each call returns 0 or the error
// number (an errno value, or ErrorNotRegularFile) that SysFile.cpp leaves
// as the last error.
namespace SysFile::Native {

// An empty system part, made before anything is opened with it.
Handle::TNativePtr New();

// Opens name (without a zero byte) into native as CreateFile says:
// disposition is never Invalid.
int Open(const std::string& name, unsigned access, unsigned share, Disposition disposition,
         Handle::TNative& native);
// Closes the file; native is freed afterwards, whatever this says.
int Close(Handle::TNative& native);

// One transfer at the current position (done: the bytes moved; 0 at end of
// file when reading), going on after a signal.
int Read(const Handle::TNative& native, char* data, uint32_t count, uint32_t& done);
int Write(const Handle::TNative& native, const char* data, uint32_t count, uint32_t& done);

int Seek(const Handle::TNative& native, int64_t offset, Origin origin, int64_t& position);
int Size(const Handle::TNative& native, int64_t& size);

// Names without a zero byte.
int Remove(const std::string& name);
int MakeDirectory(const std::string& path);
// true when an entry of exactly that name exists; the system's own error
// (errno, GetLastError) is left as it was.
bool Exists(const std::string& path);

} // namespace SysFile::Native
