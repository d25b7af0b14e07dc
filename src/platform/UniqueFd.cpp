#include "platform/UniqueFd.h"

#include <unistd.h>

TUniqueFd::~TUniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int TUniqueFd::Close()
{
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
}
