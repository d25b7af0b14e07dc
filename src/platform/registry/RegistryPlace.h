#pragma once

#include <string>

// What depends on where the current user's hive is kept: the .reg store
// file on POSIX (TRegStore), the system's registry on Windows. TRegistry
// reads and writes alike on both; these are for the callers that check,
// name or lock beside the place itself.

// "" when the hive can be read; otherwise why not, as ERegistryException
// words it for the store ("<store>:12: bad hex byte 'zz'"). The system's
// registry can always be read: always "" on Windows.
std::string RegistryReadFault();

// The lock file that serialises token requests made with the secrets kept
// in the hive. POSIX: "<store>.token-lock" beside the store
// (TRegLock::TokenLockPath). Windows: %LOCALAPPDATA%\Vantline\vlmail.token-lock.
// Its folder may have to be made first.
std::string TokenLockPath();

// What --help says about where the settings of key live (a key below
// HKEY_CURRENT_USER as TRegistry names it, e.g. the mailer's key): whole
// lines, each ending in "\n". POSIX: the store file, where it is looked for
// and where it is now. Windows: the key itself, and how to look at it.
std::string RegistryPlaceHelp(const std::string& key);
