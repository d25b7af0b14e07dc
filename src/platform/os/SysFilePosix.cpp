#include "platform/os/SysFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/UniqueFd.h"

namespace SysFile {

// One descriptor, and the share locks held through it.
struct Handle::TNative {
    TUniqueFd Fd;
};

namespace {

thread_local int t_lastError = 0;

bool Fail(int error)
{
    t_lastError = error;
    return false;
}

// Share modes live in four lock bytes far beyond any real file data. Every
// opener takes shared locks on the bytes that describe it (the access it
// holds, the sharing it denies) and then looks for a conflicting lock held
// through another open file description. Shared locks never block each other,
// so two racing openers can at worst both refuse, never both succeed.
// OFD locks belong to the open file description, so two handles in one
// process conflict just as two processes do.
enum LockByte : off_t {
    HoldsRead = 0,
    HoldsWrite = 1,
    DeniesRead = 2,
    DeniesWrite = 3,
};

constexpr off_t LockBase = std::numeric_limits<off_t>::max() - 16;

struct flock LockRecord(LockByte byte, short type)
{
    struct flock record {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = LockBase + byte;
    record.l_len = 1;
    return record;
}

bool TakeShared(int fd, LockByte byte)
{
    struct flock record = LockRecord(byte, F_RDLCK);
    return fcntl(fd, F_OFD_SETLK, &record) == 0;
}

// true when another open file description holds byte.
bool HeldElsewhere(int fd, LockByte byte)
{
    struct flock record = LockRecord(byte, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &record) != 0)
        return false;
    return record.l_type != F_UNLCK;
}

// Takes this opener's locks and checks them against everybody else's.
// false on a sharing conflict. Where the file system or the descriptor's
// mode cannot carry locks, sharing is not enforced for this handle.
bool ClaimShare(int fd, unsigned access, unsigned share)
{
    struct Claim {
        bool wanted;
        LockByte mine;
        LockByte conflicting;
    };
    const Claim claims[] = {
        {(access & AccessRead) != 0, HoldsRead, DeniesRead},
        {(access & AccessWrite) != 0, HoldsWrite, DeniesWrite},
        {(share & ShareRead) == 0, DeniesRead, HoldsRead},
        {(share & ShareWrite) == 0, DeniesWrite, HoldsWrite},
    };
    for (const Claim& claim : claims) {
        if (claim.wanted && !TakeShared(fd, claim.mine))
            return true;
    }
    for (const Claim& claim : claims) {
        if (claim.wanted && HeldElsewhere(fd, claim.conflicting))
            return false;
    }
    return true;
}

// The descriptor of handle; -1 for an invalid one, which the system
// refuses with EBADF.
int Descriptor(const Handle& handle)
{
    return handle.IsValid() ? handle.Native().Fd.Get() : -1;
}

bool HasZeroByte(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

// Opened without blocking: a FIFO would otherwise wait in open() for its
// other end for ever. CreateFile clears the flag once it knows the file is
// a regular one.
int OpenDescriptor(const std::string& name, unsigned access, int creation)
{
    const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | creation;
    // Shared locks need a readable descriptor, so writers open read-write
    // when they may; Handle::Access still limits what they can do.
    if (access & AccessWrite) {
        int fd = open(name.c_str(), O_RDWR | common, 0666);
        if (fd >= 0 || errno != EACCES || (access & AccessRead))
            return fd;
        return open(name.c_str(), O_WRONLY | common, 0666);
    }
    return open(name.c_str(), O_RDONLY | common, 0666);
}

} // namespace

Handle::Handle() = default;
Handle::~Handle() = default;

Handle::Handle(std::unique_ptr<TNative> native, unsigned access) : m_native(std::move(native)), m_access(access) {}

Handle::Handle(Handle&& other) noexcept
    : m_native(std::move(other.m_native))
    , m_access(std::exchange(other.m_access, AccessNone))
{
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        // Not Close(): assigning over an empty handle must not disturb the
        // last error of the call that produced the new one.
        m_native = std::move(other.m_native);
        m_access = std::exchange(other.m_access, AccessNone);
    }
    return *this;
}

bool Handle::Close()
{
    if (!IsValid())
        return Fail(EBADF);
    m_access = AccessNone;
    // Linux releases the descriptor even when close reports EINTR; retrying
    // could close a descriptor another thread has just been given.
    const int result = m_native->Fd.Close();
    const int error = errno;
    m_native.reset();
    if (result != 0)
        return Fail(error);
    return true;
}

Handle CreateFile(const std::string& name, unsigned access, unsigned share, Disposition disposition)
{
    if (HasZeroByte(name)) {
        Fail(EINVAL);
        return {};
    }
    int creation = 0;
    switch (disposition) {
    case Disposition::CreateAlways:
    case Disposition::OpenAlways:
        creation = O_CREAT;
        break;
    case Disposition::CreateNew:
        // A link of that name is refused too, not followed.
        creation = O_CREAT | O_EXCL;
        break;
    case Disposition::OpenExisting:
        break;
    case Disposition::Invalid:
        Fail(EINVAL);
        return {};
    }

    // Allocated before the open: running out of memory must not leave a
    // new file behind that the caller never learns of.
    auto native = std::make_unique<Handle::TNative>();
    native->Fd = TUniqueFd(OpenDescriptor(name, access, creation));
    if (!native->Fd.IsValid()) {
        const int error = errno;
        // A FIFO without a reader refuses a non-blocking writer with ENXIO;
        // say what the file is instead.
        struct stat info {};
        if (error == ENXIO && ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            Fail(ErrorNotRegularFile);
            return {};
        }
        Fail(error);
        return {};
    }
    Handle handle(std::move(native), access);
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) {
        Fail(errno);
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(EISDIR);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        Fail(ErrorNotRegularFile);
        return {};
    }
    const int flags = fcntl(Descriptor(handle), F_GETFL);
    if (flags < 0 || fcntl(Descriptor(handle), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Fail(errno);
        return {};
    }
    if (!ClaimShare(Descriptor(handle), access, share)) {
        Fail(EBUSY);
        return {};
    }
    // Emptied only once the share check has passed: a refused opener must
    // not destroy the data of the one that holds the file.
    if (disposition == Disposition::CreateAlways && info.st_size != 0
        && ftruncate(Descriptor(handle), 0) != 0) {
        Fail(errno);
        return {};
    }
    return handle;
}

bool ReadFile(const Handle& handle, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (!handle.IsValid() || !(handle.Access() & AccessRead))
        return Fail(EBADF);
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t got = ::read(Descriptor(handle), bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

bool WriteFile(const Handle& handle, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (!handle.IsValid() || !(handle.Access() & AccessWrite))
        return Fail(EBADF);
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t put = ::write(Descriptor(handle), bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        done += static_cast<uint32_t>(put);
    }
    return true;
}

int64_t SetFilePointer(const Handle& handle, int64_t offset, Origin origin)
{
    const int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(Descriptor(handle), static_cast<off_t>(offset), whence);
    if (result < 0) {
        Fail(errno);
        return -1;
    }
    return result;
}

int64_t GetFileSize(const Handle& handle)
{
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) {
        Fail(errno);
        return -1;
    }
    return info.st_size;
}

bool CloseHandle(Handle& handle)
{
    return handle.Close();
}

bool DeleteFile(const std::string& name)
{
    if (HasZeroByte(name))
        return Fail(EINVAL);
    if (::unlink(name.c_str()) != 0)
        return Fail(errno);
    return true;
}

bool CreateDirectory(const std::string& path)
{
    if (HasZeroByte(path))
        return Fail(EINVAL);
    if (::mkdir(path.c_str(), 0777) != 0)
        return Fail(errno);
    return true;
}

bool EntryExists(const std::string& path)
{
    if (HasZeroByte(path))
        return false;
    const int saved = errno;
    struct stat info {};
    const bool found = ::lstat(path.c_str(), &info) == 0;
    errno = saved;
    return found;
}

int GetLastError()
{
    return t_lastError;
}

void SetLastError(int error)
{
    t_lastError = error;
}

std::string FormatMessage(int error, std::size_t maxLength)
{
    std::string text;
    if (error == ErrorNotRegularFile) {
        text = "Not a regular file (a FIFO, socket or device cannot be used here)";
        if (text.size() > maxLength)
            text.resize(maxLength);
        return text;
    }
    // strerror invents "Unknown error N" for numbers it does not know; the
    // description table says whether there really is a text.
    if (strerrordesc_np(error) == nullptr)
        return {};
    char buffer[256];
    text = strerror_r(error, buffer, sizeof buffer);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

} // namespace SysFile
