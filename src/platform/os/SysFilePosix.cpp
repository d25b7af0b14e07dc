#include "platform/os/SysFile.h"

#include <cerrno>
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

// Opened without blocking: a FIFO would otherwise wait in open() for its
// other end for ever. Open clears the flag once it knows the file is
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

Handle::TNativePtr Native::New()
{
    return Handle::TNativePtr(new Handle::TNative);
}

void Handle::TNativeDeleter::operator()(TNative* native) const
{
    delete native;
}

int Native::Open(const std::string& name, unsigned access, unsigned share, Disposition disposition,
                 Handle::TNative& native)
{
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
    case Disposition::Invalid: // refused by CreateFile
        break;
    }
    native.Fd = TUniqueFd(OpenDescriptor(name, access, creation));
    const int fd = native.Fd.Get();
    if (!native.Fd.IsValid()) {
        const int error = errno;
        // A FIFO without a reader refuses a non-blocking writer with ENXIO;
        // say what the file is instead.
        struct stat info {};
        if (error == ENXIO && ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return ErrorNotRegularFile;
        return error;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return ErrorNotRegularFile;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    if (!ClaimShare(fd, access, share))
        return EBUSY;
    // Emptied only once the share check has passed: a refused opener must
    // not destroy the data of the one that holds the file.
    if (disposition == Disposition::CreateAlways && info.st_size != 0 && ftruncate(fd, 0) != 0)
        return errno;
    return 0;
}

int Native::Close(Handle::TNative& native)
{
    // Linux releases the descriptor even when close reports EINTR; retrying
    // could close a descriptor another thread has just been given.
    return native.Fd.Close() == 0 ? 0 : errno;
}

int Native::Read(const Handle::TNative& native, char* data, uint32_t count, uint32_t& done)
{
    for (;;) {
        const ssize_t got = ::read(native.Fd.Get(), data, count);
        if (got >= 0) {
            done = static_cast<uint32_t>(got);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int Native::Write(const Handle::TNative& native, const char* data, uint32_t count, uint32_t& done)
{
    for (;;) {
        const ssize_t put = ::write(native.Fd.Get(), data, count);
        if (put >= 0) {
            done = static_cast<uint32_t>(put);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int Native::Seek(const Handle::TNative& native, int64_t offset, Origin origin, int64_t& position)
{
    const int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(native.Fd.Get(), static_cast<off_t>(offset), whence);
    if (result < 0)
        return errno;
    position = result;
    return 0;
}

int Native::Size(const Handle::TNative& native, int64_t& size)
{
    struct stat info {};
    if (fstat(native.Fd.Get(), &info) != 0)
        return errno;
    size = info.st_size;
    return 0;
}

int Native::Remove(const std::string& name)
{
    return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int Native::MakeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool Native::Exists(const std::string& path)
{
    const int saved = errno;
    struct stat info {};
    const bool found = ::lstat(path.c_str(), &info) == 0;
    errno = saved;
    return found;
}

} // namespace SysFile
