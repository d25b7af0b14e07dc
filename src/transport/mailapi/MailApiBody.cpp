#include "transport/mailapi/MailApiBody.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "platform/os/ErrorText.h"
#include "transport/message/WireEncoder.h"

namespace {

// Read in whole groups of three, so that only the last piece carries "=".
constexpr std::size_t Piece = 3 * 16 * 1024;

[[noreturn]] void ReadFailed()
{
    throw Exception("The spooled message cannot be read: " + ErrorText(errno));
}

} // namespace

TMailApiBody::TMailApiBody(std::FILE* file, bool base64, std::uint64_t offset, std::uint64_t length,
                           std::string before, std::string after)
    : m_file(file)
    , m_base64(base64)
    , m_left(file ? length : 0)
    , m_pending(std::move(before))
    , m_after(std::move(after))
{
    if (m_file && std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
        ReadFailed();
}

std::string TMailApiBody::NextPiece()
{
    if (m_left == 0)
        return {};
    std::string raw(static_cast<std::size_t>(std::min<std::uint64_t>(Piece, m_left)), '\0');
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), m_file);
    if (got == 0 && std::ferror(m_file))
        ReadFailed();
    raw.resize(got);
    m_left = got == 0 ? 0 : m_left - got;
    return m_base64 ? TWireEncoder::EncodeLine(raw) : raw;
}

std::size_t TMailApiBody::Read(char* buffer, std::size_t size)
{
    if (m_at == m_pending.size()) {
        m_at = 0;
        m_pending = m_fileDone ? std::string() : NextPiece();
        if (m_pending.empty() && !m_fileDone) {
            m_fileDone = true;
            m_pending.swap(m_after);
        }
    }
    const std::size_t n = std::min(size, m_pending.size() - m_at);
    std::memcpy(buffer, m_pending.data() + m_at, n);
    m_at += n;
    return n;
}
