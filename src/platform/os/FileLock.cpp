#include "platform/os/FileLock.h"

#include <cerrno>

#include "base/Exception.h"
#include "platform/os/ErrorText.h"

TFileLock::TFileLock(TFilePtr file, TLockMode mode) : m_file(std::move(file)), m_mode(mode) {}

TFileLock::~TFileLock() = default;
TFileLock::TFileLock(TFileLock&&) noexcept = default;
TFileLock& TFileLock::operator=(TFileLock&&) noexcept = default;

TFileLock::TFileLock(const std::string& path, TLockMode mode) : m_mode(mode)
{
    int error = 0;
    m_file = Open(path, TLockOpen::Create, error);
    if (!m_file)
        throw Exception("Cannot lock " + path + ": " + ErrorText(error));
    if (const int refused = Lock(*m_file, mode, TAttempt::Wait); refused != 0)
        throw Exception("Cannot lock " + path + ": " + ErrorText(refused));
}

std::optional<TFileLock> TFileLock::Take(const std::string& path, TLockOpen open, TLockMode mode,
                                         TLockError& error)
{
    int code = 0;
    TFilePtr file = Open(path, open, code);
    if (!file) {
        error = {true, code};
        return std::nullopt;
    }
    error = {false, Lock(*file, mode, TAttempt::Wait)};
    if (error.Code != 0)
        return std::nullopt;
    return TFileLock(std::move(file), mode);
}

std::optional<TFileLock> TFileLock::TakeWithin(const std::string& path, TLockOpen open, TLockMode mode,
                                               const TLockWait& wait, TLockError& error)
{
    int code = 0;
    TFilePtr file = Open(path, open, code);
    if (!file) {
        error = {true, code};
        return std::nullopt;
    }
    error = {};
    // Short enough that a stop is seen at once, long enough not to spin.
    constexpr std::chrono::milliseconds Slice(50);
    const auto deadline = std::chrono::steady_clock::now() + wait.Limit;
    for (;;) {
        const int refused = Lock(*file, mode, TAttempt::Once);
        if (refused == 0)
            return TFileLock(std::move(file), mode);
        if (refused != EWOULDBLOCK) {
            error.Code = refused;
            return std::nullopt;
        }
        if (wait.Stopped && wait.Stopped()) {
            error.Code = ECANCELED;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error.Code = ETIMEDOUT;
            return std::nullopt;
        }
        Pause(Slice);
    }
}
