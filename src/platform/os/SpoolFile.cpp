#include "platform/os/SpoolFile.h"

#include <cerrno>

#include "platform/os/ErrorText.h"
#include "platform/os/FileError.h"

TSpoolFile::~TSpoolFile()
{
    if (m_file)
        std::fclose(m_file);
}

void TSpoolFile::FailToMake(const std::string& folder, int error)
{
    throw EFileError("No scratch file for the message could be made in " + folder + ": " + ErrorText(error));
}

void TSpoolFile::Fail(int error) const
{
    throw EFileError("The message could not be spooled: " + ErrorText(error));
}

void TSpoolFile::Write(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        Fail(errno ? errno : EIO);
}

std::uint64_t TSpoolFile::Rewind()
{
    if (std::fflush(m_file) != 0)
        Fail(errno);
    const std::uint64_t size = Size();
    if (std::fseek(m_file, 0, SEEK_SET) != 0)
        Fail(errno);
    return size;
}
