#pragma once

#include <memory>
#include <string>

#include "platform/registry/RegTypes.h"

// The current user's registry hive. This header is the interface on every
// system; on POSIX the hive is kept in one .reg store file (see README and
// TRegStore), on Windows the system's own registry stands in for the store.
// Key paths are backslash paths below HKEY_CURRENT_USER, matched without
// regard to case; a leading or trailing backslash is ignored. On POSIX values
// are byte strings: any byte round-trips; every read takes a shared lock on
// the store, every write an exclusive one and replaces the file atomically.
// On Windows values are UTF-8 texts, stored as REG_SZ in UTF-16 (malformed
// UTF-8 becomes U+FFFD); what depends on the place itself is in
// RegistryPlace.h.
class TRegistry {
public:
    TRegistry();
    ~TRegistry(); // closes the key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens key (creating it, and writing the store, when canCreate and it is
    // missing). false when the key is missing, or the store cannot be read,
    // parsed or written.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    // The named string value (String or ExpandString) of the open key; ""
    // when missing. A value of another type throws
    // ERegistryException("Invalid data type for '<name>'"); so does a store
    // that has become unreadable since OpenKey, with its own text. With no
    // key open every call below throws.
    std::string ReadString(const std::string& name);
    // Stores a string value; throws ERegistryException when the store cannot
    // be written.
    void WriteString(const std::string& name, const std::string& value);
    bool DeleteValue(const std::string& name);
    bool ValueExists(const std::string& name);

    // Path of the store file: $VANTLINE_REGISTRY, else
    // $XDG_CONFIG_HOME/vantline/registry.reg (~/.config when unset). POSIX
    // only: the Windows build has no store (RegistryPlace.h says what
    // stands in for it).
    static std::string StorePath();

    // Why the last OpenKey failed, e.g. "<store>:12: bad hex byte 'zz'" or
    // "The key 'Software\X' does not exist"; empty after a success.
    const std::string& LastError() const;

private:
    // The open key and the last error, as the system's registry keeps
    // them: on POSIX the key's path in the store.
    struct TState;
    std::unique_ptr<TState> m_state;
};
