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

    // "<store>.token-lock": serialises token requests across processes.
    static std::string LockPath();
    // Takes the token lock (blocking); the store's folder is made first.
    // Throws Exception when it cannot be had.
    static std::unique_ptr<TFileLock> Lock();
};
