#pragma once

#include <cstddef>
#include <utility>

// Owns one file descriptor (-1: none) and closes it when it dies. POSIX
// only: for the *Posix.cpp files of the platform rooms, never a header.
class TUniqueFd {
public:
    explicit TUniqueFd(int fd = -1) : m_fd(fd) {}
    ~TUniqueFd();
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;
    TUniqueFd(TUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Writes all size bytes at data, going on after EINTR and short writes;
    // returns 0, or the errno of the write that failed.
    int WriteAll(const char* data, std::size_t size) const;
    // Closes now and returns close's result (0, or -1 with errno set), which
    // matters after writing; the object then owns nothing.
    int Close();

private:
    int m_fd;
};
