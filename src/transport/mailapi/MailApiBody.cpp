#include "transport/mailapi/MailApiBody.h"

#include <algorithm>
#include <cstring>

#include "transport/message/WireEncoder.h"

namespace {

// Encoded in whole groups of three, so that only the last piece carries "=".
constexpr std::size_t Piece = 3 * 16 * 1024;

// Hands out what is left of text from at.
std::size_t Take(const std::string& text, std::size_t& at, char* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
}

} // namespace

TMailApiBody::TMailApiBody(TByteSourceMaker source, bool base64, std::string before, std::string after)
    : m_maker(std::move(source))
    , m_base64(base64)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
    Restart();
}

TMailApiBody::~TMailApiBody() = default;

void TMailApiBody::Restart()
{
    // The old source goes first: a message being written ends its writer.
    m_source.reset();
    m_part = TPart::Before;
    m_pending.clear();
    m_at = 0;
    if (m_maker)
        m_source = m_maker();
}

bool TMailApiBody::NextPiece()
{
    std::string raw(Piece, '\0');
    std::size_t held = 0;
    // A source may hand out less than asked (a message still being written).
    while (held < raw.size()) {
        const std::size_t got = m_source->Read(raw.data() + held, raw.size() - held);
        if (got == 0)
            break;
        held += got;
    }
    raw.resize(held);
    m_pending = TWireEncoder::EncodeLine(raw);
    m_at = 0;
    return held > 0;
}

std::size_t TMailApiBody::Read(char* buffer, std::size_t size)
{
    for (;;) {
        switch (m_part) {
        case TPart::Before:
            if (m_at < m_before.size())
                return Take(m_before, m_at, buffer, size);
            m_part = m_source ? TPart::Source : TPart::After;
            m_at = 0;
            break;
        case TPart::Source:
            if (!m_base64) {
                // As it stands: straight into the caller's buffer.
                if (const std::size_t got = m_source->Read(buffer, size); got > 0 || size == 0)
                    return got;
            } else if (m_at < m_pending.size() || NextPiece()) {
                return Take(m_pending, m_at, buffer, size);
            }
            m_part = TPart::After;
            m_at = 0;
            break;
        case TPart::After:
            if (m_at < m_after.size())
                return Take(m_after, m_at, buffer, size);
            m_part = TPart::Done;
            break;
        case TPart::Done:
            return 0;
        }
    }
}
