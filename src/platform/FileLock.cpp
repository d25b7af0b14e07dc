/*
 * Opens a file and takes an exclusive flock on its descriptor, which the destructor gives up by
 * closing it.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/Exception.h"

TFileLock::TFileLock(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw Exception("Cannot lock " + path + ": " + std::strerror(errno));
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // close() may overwrite errno, so the value is kept for the message.
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            throw Exception("Cannot lock " + path + ": " + std::strerror(error));
        }
    }
}

TFileLock::~TFileLock()
{
    // Closing the descriptor releases the flock.
    if (m_fd >= 0)
        ::close(m_fd);
}
