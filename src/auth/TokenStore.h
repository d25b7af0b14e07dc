#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/FileLock.h"

// The cached access token of the mailer's key.
struct TTokenCache {
    std::string AccessToken; // "OAuth2 Access Token"; "" when none
    std::int64_t Expires = 0; // "OAuth2 Token Expires": Unix seconds, UTC; 0 when missing or unreadable
};

// The token values of the mailer's key in the current store
// (TRegistry::StorePath()): the refresh token and the access-token cache,
// and the token lock beside the store. The store file stays owner-only
// (TRegStore writes it so). Every call opens the store anew, so another
// process's writes are seen at once.
class TTokenStore {
public:
    TTokenCache ReadCache() const;
    std::string ReadRefreshToken() const;

    // Each write replaces the store at once. Throw ERegistryException when
    // the store cannot be written.
    void WriteRefreshToken(const std::string& token) const;
    void WriteCache(const TTokenCache& cache) const;
    void DropCache() const;

    // "<store>.token-lock" beside the store's target (a linked store and its
    // real path share it): serialises token requests across processes.
    static std::string LockPath();
    // Takes the token lock; the store's folder is made first. Waits in short
    // slices for at most wait.Limit, ending early when wait.Stopped (by
    // default: a stop signal, StopRequested) says so. nullptr when the
    // store's folder is not ours to write: the caller goes ahead without the
    // lock. Throws Exception naming the lock file when the wait was stopped
    // or ran out (a transient failure: a later attempt tries again), or the
    // lock cannot be had (a link planted in its place among others).
    static std::unique_ptr<TFileLock> Lock(TLockWait wait = {});
};
