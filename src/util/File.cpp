#include "util/File.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/os/PathText.h"

namespace {

// Positions and sizes travel as signed 32-bit numbers; anything beyond that
// is reported as a failure rather than as a wrapped, wrong number.
int32_t Narrow(int64_t value)
{
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(value);
}

bool Fits(const std::string& name)
{
    return name.size() <= TFile::MaxNameLength;
}

} // namespace

TFile::~TFile() = default;

void TFile::RecordFailure(int error)
{
    Reason = SysFile::FormatMessage(error, 255);
}

bool TFile::Open(const std::string& name, int mode)
{
    if (!Fits(name)) {
        RecordFailure(ENAMETOOLONG);
        return false;
    }
    FileName = name;

    unsigned access = SysFile::AccessNone;
    unsigned share = SysFile::ShareNone;
    SysFile::Disposition disposition = SysFile::Disposition::OpenExisting;
    if (mode & ModeWrite) {
        access = SysFile::AccessWrite;
        share = SysFile::ShareWrite;
        if (mode & ModeRead) {
            access |= SysFile::AccessRead;
            share |= SysFile::ShareRead;
        }
        disposition = (mode & ModeReplace) ? SysFile::Disposition::CreateAlways : SysFile::Disposition::OpenAlways;
    } else if (mode & ModeRead) {
        access = SysFile::AccessRead;
        share = SysFile::ShareRead;
    } else if (mode != 0) {
        // Neither read nor write but some other flag: no valid way to open.
        disposition = SysFile::Disposition::Invalid;
    }

    m_handle = SysFile::CreateFile(name, access, share, disposition);
    if (!m_handle.IsValid()) {
        RecordFailure(SysFile::GetLastError());
        return false;
    }
    return true;
}

void TFile::Close()
{
    if (m_handle.IsValid())
        SysFile::CloseHandle(m_handle);
}

int32_t TFile::Read(void* buffer, int32_t count)
{
    if (count < 0) {
        RecordFailure(EINVAL);
        return -1;
    }
    uint32_t done = 0;
    if (!SysFile::ReadFile(m_handle, buffer, static_cast<uint32_t>(count), done)) {
        RecordFailure(SysFile::GetLastError());
        return -1;
    }
    return static_cast<int32_t>(done);
}

int32_t TFile::Write(const void* buffer, int32_t count)
{
    if (count < 0) {
        RecordFailure(EINVAL);
        return -1;
    }
    uint32_t done = 0;
    if (!SysFile::WriteFile(m_handle, buffer, static_cast<uint32_t>(count), done)) {
        RecordFailure(SysFile::GetLastError());
        return -1;
    }
    return static_cast<int32_t>(done);
}

int32_t TFile::Seek(int32_t position)
{
    return Narrow(SysFile::SetFilePointer(m_handle, position, SysFile::Origin::Begin));
}

int32_t TFile::Position()
{
    return Narrow(SysFile::SetFilePointer(m_handle, 0, SysFile::Origin::Current));
}

int32_t TFile::Size()
{
    return Narrow(SysFile::GetFileSize(m_handle));
}

bool TFile::Delete(const std::string& name)
{
    if (!Fits(name)) {
        RecordFailure(ENAMETOOLONG);
        return false;
    }
    FileName = name;
    if (!SysFile::DeleteFile(name)) {
        RecordFailure(SysFile::GetLastError());
        return false;
    }
    return true;
}

bool TFile::Exists(const std::string& name)
{
    if (!Fits(name)) {
        RecordFailure(ENAMETOOLONG);
        return false;
    }
    FileName = name;
    // A handle of its own: asking about one file must not close another
    // that this object holds open.
    SysFile::Handle probe = SysFile::CreateFile(name, SysFile::AccessRead, SysFile::ShareRead,
                                                SysFile::Disposition::OpenExisting);
    if (!probe.IsValid()) {
        RecordFailure(SysFile::GetLastError());
        return false;
    }
    return true;
}

bool TFile::MakeDirectory(const std::string& path)
{
    if (!Fits(path)) {
        RecordFailure(ENAMETOOLONG);
        return false;
    }
    FileName = path;
    // Any entry of that name will do, a plain file included; the caller
    // finds out when it writes into it.
    if (SysFile::EntryExists(path))
        return true;
    if (!SysFile::CreateDirectory(path)) {
        RecordFailure(SysFile::GetLastError());
        return false;
    }
    return true;
}

std::string TFile::FileNamePart(const char* path)
{
    if (path == nullptr)
        return {};
    const std::string text(path);
    // The first character is never examined: "/msg1.wav" is all name.
    for (std::size_t i = text.size(); i-- > 1;) {
        if (IsPathSeparator(text[i]))
            return text.substr(i + 1);
    }
    return text;
}

std::string TFile::DirectoryPart(const std::string& path)
{
    for (std::size_t i = path.size(); i-- > 1;) {
        if (IsPathSeparator(path[i]))
            return path.substr(0, i + 1);
    }
    return {};
}
