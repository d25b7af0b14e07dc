#include "transport/mailapi/MailApiBody.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "transport/message/WireEncoder.h"

namespace {

// Read in whole groups of three, so that only the last piece carries "=".
constexpr std::size_t Piece = 3 * 16 * 1024;

} // namespace

TMailApiBody::TMailApiBody(std::FILE* message, bool base64) : m_message(message), m_base64(base64)
{
    std::rewind(m_message);
}

std::size_t TMailApiBody::Read(char* buffer, std::size_t size)
{
    if (!m_base64) {
        const std::size_t got = std::fread(buffer, 1, size, m_message);
        if (got == 0 && std::ferror(m_message))
            throw Exception("The spooled message cannot be read: " + std::string(std::strerror(errno)));
        return got;
    }
    if (m_at == m_pending.size()) {
        std::string raw(Piece, '\0');
        const std::size_t got = std::fread(raw.data(), 1, Piece, m_message);
        if (got == 0 && std::ferror(m_message))
            throw Exception("The spooled message cannot be read: " + std::string(std::strerror(errno)));
        raw.resize(got);
        m_pending = TWireEncoder::EncodeLine(raw);
        m_at = 0;
    }
    const std::size_t n = std::min(size, m_pending.size() - m_at);
    std::memcpy(buffer, m_pending.data() + m_at, n);
    m_at += n;
    return n;
}
