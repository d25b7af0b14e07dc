#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <cerrno>

#include "platform/os/FileError.h"
#include "platform/os/PathText.h"
#include "platform/os/Random.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

namespace {

// The random part of a temporary's name; empty when the system has no
// random bytes to give.
std::string RandomPart()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[TemporaryRandomLength] = {};
    if (!GetRandomBytes(bytes, sizeof bytes))
        return {};
    std::string part;
    for (unsigned char byte : bytes)
        part += Letters[byte % (sizeof Letters - 1)];
    return part;
}

// The folder part of path with its separator, "" for a bare name ("C:" for
// a name relative to a drive).
std::string FolderPrefix(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !IsPathSeparator(path[end - 1]) && !(end == 2 && path[1] == ':'))
        --end;
    return path.substr(0, end);
}

[[noreturn]] void Refuse(const std::string& path, DWORD code)
{
    throw EFileError("Cannot write " + FileFault(path, ErrnoFromSystemError(code)));
}

} // namespace

// A new file beside the target, written and flushed, then moved over it in
// one step (MoveFileExW on the same volume is a rename). MOVEFILE_WRITE_THROUGH
// returns only once the move is on the disk, as the folder's fsync does on
// POSIX. The new file takes the folder's inherited permissions; below the
// user's profile that is the user (and the system's administrators) only.
// A link in the target's place is replaced, not followed.
void WriteFileAtomically(const std::string& path, std::string_view text)
{
    if (IsDeviceName(path))
        throw EFileError("Cannot write " + path + ": not a regular file");
    const std::wstring target = WideText(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileError("Cannot write " + FileFault(path, EISDIR));

    const std::string prefix = FolderPrefix(path) + TemporaryPrefix(path.substr(FolderPrefix(path).size()));
    std::wstring temporary;
    TWinHandle file;
    // A clash with another writer's temporary is as good as impossible;
    // a few tries make it so.
    for (int attempt = 0; attempt < 8 && !file.IsValid(); ++attempt) {
        const std::string random = RandomPart();
        if (random.empty())
            Refuse(path, ERROR_NOT_ENOUGH_MEMORY);
        temporary = WideText(prefix + random);
        file = TWinHandle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid() && ::GetLastError() != ERROR_FILE_EXISTS)
            Refuse(path, ::GetLastError());
    }
    if (!file.IsValid())
        Refuse(path, ERROR_FILE_EXISTS);

    DWORD error = ERROR_SUCCESS;
    std::size_t done = 0;
    while (error == ERROR_SUCCESS && done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.Get(), text.data() + done, chunk, &written, nullptr))
            error = ::GetLastError();
        done += written;
    }
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.Get()))
        error = ::GetLastError();
    if (!file.Close() && error == ERROR_SUCCESS)
        error = ::GetLastError();
    if (error == ERROR_SUCCESS
        && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = ::GetLastError();
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
        Refuse(path, error);
    }
}

void MakeFolders(const std::string& path)
{
    // The root ("C:\", "\\server\share\") is never made; each folder below
    // it is, from the top.
    std::size_t next = 0;
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        int seen = 0;
        for (next = 2; next < path.size() && seen < 2; ++next) {
            if (IsPathSeparator(path[next]))
                ++seen;
        }
    } else if (path.size() >= 2 && path[1] == ':') {
        next = 2;
    }
    while (next < path.size()) {
        while (next < path.size() && IsPathSeparator(path[next]))
            ++next;
        while (next < path.size() && !IsPathSeparator(path[next]))
            ++next;
        if (next == 0)
            continue;
        const std::string folder = path.substr(0, next);
        const std::wstring wide = WideText(folder);
        if (::CreateDirectoryW(wide.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
            continue;
        const DWORD code = ::GetLastError();
        // An existing parent we may not write to is fine; a missing one is not.
        if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        throw EFileError("Cannot make the folder " + FileFault(folder, ErrnoFromSystemError(code)));
    }
    const DWORD attributes = ::GetFileAttributesW(WideText(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileError("Cannot make the folder " + path + ": not a folder");
}
