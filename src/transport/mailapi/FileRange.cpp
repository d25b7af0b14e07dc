#include "transport/mailapi/FileRange.h"

#include <algorithm>
#include <cerrno>

#include "base/Exception.h"
#include "platform/os/ErrorText.h"

namespace {

[[noreturn]] void ReadFailed()
{
    throw Exception("The spooled message cannot be read: " + ErrorText(errno));
}

} // namespace

TFileRange::TFileRange(std::FILE* file, std::uint64_t offset, std::uint64_t length) : m_file(file), m_left(length)
{
    if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
        ReadFailed();
}

TByteSourceMaker TFileRange::Maker(std::FILE* file, std::uint64_t offset, std::uint64_t length)
{
    return [=] { return std::make_unique<TFileRange>(file, offset, length); };
}

std::size_t TFileRange::Read(char* buffer, std::size_t size)
{
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
    if (want == 0)
        return 0;
    const std::size_t got = std::fread(buffer, 1, want, m_file);
    if (got == 0 && std::ferror(m_file))
        ReadFailed();
    m_left = got == 0 ? 0 : m_left - got;
    return got;
}
