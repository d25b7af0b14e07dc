#include "platform/os/UniqueFd.h"

#include <cerrno>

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

int TUniqueFd::WriteAll(const char* data, std::size_t size) const
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(m_fd, data + done, size - done);
        if (count < 0 && errno != EINTR)
            return errno;
        if (count > 0)
            done += static_cast<std::size_t>(count);
    }
    return 0;
}
