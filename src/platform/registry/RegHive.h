#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/registry/RegTypes.h"

// One value of a key. String and ExpandString data are the text bytes without
// a terminating zero; every other type holds its raw data bytes (a DWord is
// four bytes, little-endian).
struct TRegValue {
    std::string Name; // "" is the key's default value, written "@"
    TRegDataType Type = TRegDataType::String;
    std::string Data;

    bool operator==(const TRegValue&) const = default;
};

struct TRegKey {
    std::string Path; // below HKEY_CURRENT_USER, case as first created; "" is the hive's root
    std::vector<TRegValue> Values; // in the order they were first set

    bool operator==(const TRegKey&) const = default;
};

// The contents of the current user's hive in memory. Keys and value names
// are matched without regard to (ASCII) case. Creating a key creates its
// parents; the root always exists. Its text form is read by TRegParser and
// written by TRegFormatter.
class TRegHive {
public:
    // Longest key name component and value name the registry allows.
    static constexpr std::size_t MaxKeyNameLength = 255;
    static constexpr std::size_t MaxValueNameLength = 16383;

    TRegHive();

    // The key path without leading/trailing backslashes. Throws
    // ERegistryException("Invalid key name '<key>'...") for an empty
    // component, a component longer than MaxKeyNameLength or control bytes.
    static std::string NormaliseKey(const std::string& key);
    // Throws ERegistryException for a name the format cannot carry.
    static void CheckValueName(const std::string& name);

    // Keys take paths as NormaliseKey accepts them (and throw the same way).
    bool HasKey(const std::string& key) const;
    const TRegKey* FindKey(const std::string& key) const;
    TRegKey& CreateKey(const std::string& key);
    // Removes the key and its subkeys; false when it is missing. The root
    // cannot be deleted (its values and subkeys can).
    bool DeleteKey(const std::string& key);
    // Names of the key's direct subkeys, sorted without regard to case.
    std::vector<std::string> SubKeys(const std::string& key) const;

    // nullptr when the key or the value is missing.
    const TRegValue* FindValue(const std::string& key, const std::string& name) const;
    // Creates the key when missing; replaces the type and data of an existing
    // value, keeping the case of its name.
    void SetValue(const std::string& key, const std::string& name, TRegDataType type, std::string data);
    bool DeleteValue(const std::string& key, const std::string& name);

    // Orders folded paths as a tree: a key's subkeys follow it directly.
    struct TKeyOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using TKeyMap = std::map<std::string, TRegKey, TKeyOrder>;

    const TKeyMap& Keys() const { return m_keys; }

    bool operator==(const TRegHive&) const = default;

private:
    TRegKey* FindKeyFolded(const std::string& folded);

    TKeyMap m_keys; // by ASCII-lowercased path
};
