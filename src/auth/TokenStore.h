#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/FileLock.h"

struct TOAuthSettings;

// What a token was issued for: the token endpoint that issued it, the
// client it was issued to and, for an access token, the scope asked for. A
// token is used only with the same three (a refresh token with the same
// endpoint and client), so that a switch of provider or preset never sends
// it to another provider's endpoint or API.
struct TTokenIssue {
    std::string TokenUrl;
    std::string ClientId;
    std::string Scope; // "" for a refresh token

    // The access token's issue for settings: "OAuth2 Token URL", "OAuth2
    // Client ID" and "OAuth2 Scope".
    static TTokenIssue ForAccess(const TOAuthSettings& settings);
    // The refresh token's issue for settings: the endpoint and the client.
    static TTokenIssue ForRefresh(const TOAuthSettings& settings);

    bool operator==(const TTokenIssue&) const = default;
};

// The cached access token of the mailer's key.
struct TTokenCache {
    std::string AccessToken; // "OAuth2 Access Token"; "" when none
    std::int64_t Expires = 0; // "OAuth2 Token Expires": Unix seconds, UTC; 0 when missing or unreadable
    // "OAuth2 Access Token Issuer", "... Client", "... Scope"; all "" in a
    // cache written before they were kept, which then matches no settings.
    TTokenIssue IssuedFor;
};

// The refresh token of the mailer's key and what it was issued for.
struct TStoredRefreshToken {
    std::string Token; // "OAuth2 Refresh Token"; "" when none
    // "OAuth2 Refresh Token Issuer" and "... Client"; "" when the token was
    // saved without them (by hand, or before they were kept).
    TTokenIssue IssuedFor;
};

// The token values of the mailer's key in the current store
// (TRegistry::StorePath()): the refresh token and the access-token cache,
// each with what it was issued for, and the token lock beside the store.
// The store file stays owner-only (TRegStore writes it so). Every call
// opens the store anew, so another process's writes are seen at once.
class TTokenStore {
public:
    TTokenCache ReadCache() const;
    TStoredRefreshToken ReadRefreshToken() const;

    // Each write replaces the store at once. Throw ERegistryException when
    // the store cannot be written.
    void WriteRefreshToken(const TStoredRefreshToken& refresh) const;
    void WriteCache(const TTokenCache& cache) const;
    void DropCache() const;

    // The token lock (TokenLockPath, platform/registry/RegistryPlace.h): on
    // POSIX "<store>.token-lock" beside the store's target (a linked store
    // and its real path share it), on Windows in %LOCALAPPDATA%\Vantline.
    // Serialises token requests across processes.
    static std::string LockPath();
    // Takes the token lock; its folder is made first. Waits in short
    // slices for at most wait.Limit, ending early when wait.Stopped (by
    // default: a stop signal, StopRequested) says so. nullptr when the
    // store's folder is not ours to write: the caller goes ahead without the
    // lock. Throws Exception naming the lock file when the wait was stopped
    // or ran out (a transient failure: a later attempt tries again), or the
    // lock cannot be had (a link planted in its place among others).
    static std::unique_ptr<TFileLock> Lock(TLockWait wait = {});
};
