#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/ByteSource.h"

// What the mail API tests share for a request's body.

// bytes, handed out in pieces of at most piece bytes.
class StringSource : public TByteSource {
public:
    explicit StringSource(std::string bytes, std::size_t piece = SIZE_MAX) : m_bytes(std::move(bytes)), m_piece(piece) {}
    std::size_t Read(char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min({size, m_piece, m_bytes.size() - m_at});
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::string m_bytes;
    std::size_t m_piece;
    std::size_t m_at = 0;
};

inline TByteSourceMaker StringMaker(std::string bytes)
{
    return [bytes = std::move(bytes)] { return std::make_unique<StringSource>(bytes); };
}

// At most limit bytes of request's body (all of it unless told), as the
// HTTPS layer reads it: through TMailApiBody, in odd pieces. Throws what the
// body throws.
inline std::string BodyOf(const TMailApiClient::TRequest& request, std::size_t limit = SIZE_MAX)
{
    TMailApiBody body(request.Message, request.Base64, request.Before, request.After);
    std::string read;
    char buffer[4099];
    while (read.size() < limit) {
        const std::size_t n = body.Read(buffer, std::min(sizeof buffer, limit - read.size()));
        if (n == 0)
            break;
        read.append(buffer, n);
    }
    return read;
}
