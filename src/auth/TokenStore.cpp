#include "auth/TokenStore.h"

#include <cerrno>

#include "auth/OAuthSettings.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/ErrorText.h"
#include "platform/os/FileError.h"
#include "platform/os/PathText.h"
#include "platform/os/StopSignalFlag.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryPlace.h"
#include "settings/MailerKey.h"

namespace {

constexpr const char* AccessTokenName = "OAuth2 Access Token";
constexpr const char* ExpiresName = "OAuth2 Token Expires";
constexpr const char* RefreshTokenName = "OAuth2 Refresh Token";
// What each token was issued for, beside it.
constexpr const char* AccessIssuerName = "OAuth2 Access Token Issuer";
constexpr const char* AccessClientName = "OAuth2 Access Token Client";
constexpr const char* AccessScopeName = "OAuth2 Access Token Scope";
constexpr const char* RefreshIssuerName = "OAuth2 Refresh Token Issuer";
constexpr const char* RefreshClientName = "OAuth2 Refresh Token Client";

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

TTokenIssue TTokenIssue::ForAccess(const TOAuthSettings& settings)
{
    return {settings.TokenUrl, settings.ClientId, settings.Scope};
}

TTokenIssue TTokenIssue::ForRefresh(const TOAuthSettings& settings)
{
    return {settings.TokenUrl, settings.ClientId, {}};
}

TTokenCache TTokenStore::ReadCache() const
{
    TMailerKey registry(TKeyOpen::ExistingOnly);
    TTokenCache cache;
    if (!registry.Opened())
        return cache;
    cache.AccessToken = registry.ReadString(AccessTokenName);
    cache.Expires = SecondsFromText(registry.ReadString(ExpiresName));
    cache.IssuedFor = {registry.ReadString(AccessIssuerName), registry.ReadString(AccessClientName),
                       registry.ReadString(AccessScopeName)};
    return cache;
}

TStoredRefreshToken TTokenStore::ReadRefreshToken() const
{
    TMailerKey registry(TKeyOpen::ExistingOnly);
    TStoredRefreshToken refresh;
    if (!registry.Opened())
        return refresh;
    refresh.Token = registry.ReadString(RefreshTokenName);
    refresh.IssuedFor = {registry.ReadString(RefreshIssuerName), registry.ReadString(RefreshClientName), {}};
    return refresh;
}

void TTokenStore::WriteRefreshToken(const TStoredRefreshToken& refresh) const
{
    TMailerKey registry(TKeyOpen::CreateIfMissing);
    CheckOpenedForWriting(registry);
    // A rotation keeps the issue: one write, so that the old token stays
    // when it fails. A new issue is written as the cache is: the token goes
    // first and comes back last, so that an old token never stands beside
    // a new endpoint and client.
    if (registry.ReadString(RefreshIssuerName) != refresh.IssuedFor.TokenUrl
        || registry.ReadString(RefreshClientName) != refresh.IssuedFor.ClientId) {
        registry.DeleteValue(RefreshTokenName);
        registry.WriteString(RefreshIssuerName, refresh.IssuedFor.TokenUrl);
        registry.WriteString(RefreshClientName, refresh.IssuedFor.ClientId);
    }
    registry.WriteString(RefreshTokenName, refresh.Token);
}

void TTokenStore::WriteCache(const TTokenCache& cache) const
{
    TMailerKey registry(TKeyOpen::CreateIfMissing);
    CheckOpenedForWriting(registry);
    // The token goes first and comes back last: a reader between the writes
    // finds no token (so it waits for the lock and reads again), never a
    // token beside another token's expiry or issue.
    registry.DeleteValue(AccessTokenName);
    registry.WriteString(ExpiresName, std::to_string(cache.Expires));
    registry.WriteString(AccessIssuerName, cache.IssuedFor.TokenUrl);
    registry.WriteString(AccessClientName, cache.IssuedFor.ClientId);
    registry.WriteString(AccessScopeName, cache.IssuedFor.Scope);
    registry.WriteString(AccessTokenName, cache.AccessToken);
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
    return TokenLockPath();
}

std::unique_ptr<TFileLock> TTokenStore::Lock(TLockWait wait)
{
    if (!wait.Stopped)
        wait.Stopped = StopRequested;
    const std::string path = LockPath();
    try {
        MakeFolders(FolderOf(path));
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
    throw Exception("Cannot lock " + path + ": " + ErrorText(error.Code));
}
