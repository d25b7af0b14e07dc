#include "platform/registry/RegStore.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/FileError.h"
#include "platform/registry/RegFormatter.h"
#include "platform/registry/RegLock.h"
#include "platform/registry/RegParser.h"
#include "platform/registry/StoreTarget.h"
#include "platform/os/PathText.h"
#include "platform/os/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// false when the file does not exist.
bool ReadIfExists(const std::string& path, std::string& text)
{
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid()) {
        if (errno == ENOENT)
            return false;
        throw ERegistryException(FileFault(path, errno));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw ERegistryException(FileFault(path, errno));
    if (!S_ISREG(info.st_mode))
        throw ERegistryException(path + ": not a regular file");
    if (static_cast<unsigned long long>(info.st_size) > TRegStore::MaxFileSize)
        throw ERegistryException(path + ": the file is larger than "
            + std::to_string(TRegStore::MaxFileSize >> 20) + " MiB, too large for registry data");
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw ERegistryException(FileFault(path, errno));
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > TRegStore::MaxFileSize)
            throw ERegistryException(path + ": the file is too large for registry data");
    }
    return true;
}

// Removes what writers killed mid-write (SIGKILL, a power cut) left beside
// the store. The caller holds the exclusive lock, and temporary files are
// only made under it: none of those found now is still being filled. Only
// our own regular files go; links and anything of another user stay. Best
// effort: a folder that cannot be listed leaves them for the next writer.
void RemoveStaleTemporaries(const std::string& storePath)
{
    const std::string folder = FolderOf(storePath);
    const std::size_t slash = storePath.rfind('/');
    const std::string storeName = slash == std::string::npos ? storePath : storePath.substr(slash + 1);
    const auto close = [](DIR* folderListing) { ::closedir(folderListing); };
    std::unique_ptr<DIR, decltype(close)> listing(::opendir(folder.c_str()), close);
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, storeName))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlinkat(::dirfd(listing.get()), name.c_str(), 0);
    }
}

} // namespace

TRegStore::TRegStore(std::string path) : m_path(std::move(path)) {}

TRegHive TRegStore::Read() const
{
    TRegHive hive;
    const TRegLock lock(m_path, TLockMode::Shared);
    std::string text;
    if (ReadIfExists(m_path, text))
        TRegParser::Load(hive, text, m_path);
    return hive;
}

void TRegStore::Update(const std::function<bool(TRegHive&)>& change) const
{
    // File faults reach the store's callers as its own exception, with the
    // same text.
    const auto asRegistryFault = [](const auto& call) {
        try {
            return call();
        } catch (const EFileError& e) {
            throw ERegistryException(e.Message());
        }
    };
    asRegistryFault([&] { MakeFolders(FolderOf(m_path)); });
    const TRegLock lock(m_path, TLockMode::Exclusive);
    // A store behind a link gets its temporaries beside the link's target.
    RemoveStaleTemporaries(StoreTarget(m_path));
    TRegHive hive;
    std::string text;
    if (ReadIfExists(m_path, text))
        TRegParser::Load(hive, text, m_path);
    if (!change(hive))
        return;
    const std::string formatted = TRegFormatter::Format(hive);
    if (formatted.size() > MaxFileSize)
        throw ERegistryException(m_path + ": the registry data would grow past "
            + std::to_string(MaxFileSize >> 20) + " MiB; nothing was written");
    asRegistryFault([&] { WriteFileAtomically(m_path, formatted); });
}

std::string TRegStore::ReadFile(const std::string& path)
{
    std::string text;
    if (!ReadIfExists(path, text))
        throw ERegistryException(FileFault(path, ENOENT));
    return text;
}
