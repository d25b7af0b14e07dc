#include "auth/TokenStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/os/AtomicFile.h"
#include "platform/os/FileError.h"
#include "platform/os/StopSignalFlag.h"
#include "platform/registry/RegLock.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "settings/MailerKey.h"

namespace {

constexpr const char* AccessTokenName = "OAuth2 Access Token";
constexpr const char* ExpiresName = "OAuth2 Token Expires";
constexpr const char* RefreshTokenName = "OAuth2 Refresh Token";

std::int64_t SecondsFromText(const std::string& text)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

void CheckOpenedForWriting(const TMailerKey& key)
{
    if (!key.Opened())
        throw ERegistryException(key.LastError());
}

} // namespace

TTokenCache TTokenStore::ReadCache() const
{
    TMailerKey registry(TKeyOpen::ExistingOnly);
    TTokenCache cache;
    if (!registry.Opened())
        return cache;
    cache.AccessToken = registry.ReadString(AccessTokenName);
    cache.Expires = SecondsFromText(registry.ReadString(ExpiresName));
    return cache;
}

std::string TTokenStore::ReadRefreshToken() const
{
    TMailerKey registry(TKeyOpen::ExistingOnly);
    if (!registry.Opened())
        return {};
    return registry.ReadString(RefreshTokenName);
}

void TTokenStore::WriteRefreshToken(const std::string& token) const
{
    TMailerKey registry(TKeyOpen::CreateIfMissing);
    CheckOpenedForWriting(registry);
    registry.WriteString(RefreshTokenName, token);
}

void TTokenStore::WriteCache(const TTokenCache& cache) const
{
    TMailerKey registry(TKeyOpen::CreateIfMissing);
    CheckOpenedForWriting(registry);
    // The token first: a reader between the two writes sees the new token
    // with the old expiry (so it waits for the lock and reads again), never
    // the old token with the new expiry.
    registry.WriteString(AccessTokenName, cache.AccessToken);
    registry.WriteString(ExpiresName, std::to_string(cache.Expires));
}

void TTokenStore::DropCache() const
{
    TMailerKey registry(TKeyOpen::ExistingOnly);
    if (!registry.Opened())
        return;
    registry.DeleteValue(AccessTokenName);
    registry.DeleteValue(ExpiresName);
}

std::string TTokenStore::LockPath()
{
    return TRegLock::TokenLockPath(TRegistry::StorePath());
}

std::unique_ptr<TFileLock> TTokenStore::Lock(TLockWait wait)
{
    if (!wait.Stopped)
        wait.Stopped = StopRequested;
    const std::string path = LockPath();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    try {
        if (!folder.empty())
            MakeFolders(folder);
    } catch (const EFileError&) {
        // Told apart below, by what opening the lock file says.
    }
    TLockError error;
    std::optional<TFileLock> lock = TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Exclusive, wait, error);
    if (lock)
        return std::make_unique<TFileLock>(std::move(*lock));
    // A store folder we may not write to (a shared, read-only setup)
    // cannot hold the lock, nor a new token: the request goes ahead
    // without it, as the store's readers do.
    if (error.Opening && (error.Code == EACCES || error.Code == EPERM || error.Code == EROFS || error.Code == ENOENT))
        return nullptr;
    if (!error.Opening && error.Code == ECANCELED)
        throw Exception("Stopped while waiting for the OAuth2 token lock " + path + ".");
    if (!error.Opening && error.Code == ETIMEDOUT)
        throw Exception("The OAuth2 token lock " + path + " is still held by another program after "
            + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait.Limit).count())
            + " seconds; the token was not requested.");
    throw Exception("Cannot lock " + path + ": " + std::strerror(error.Code));
}
