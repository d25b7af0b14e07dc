#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegHive.h"

// The current user's hive as the system keeps it, for tests that check
// what the code under test wrote, or set what it is to read. On POSIX a
// private store (VANTLINE_REGISTRY, in a fresh folder); on Windows the
// user's registry, where the keys named at construction are removed before
// and after the test (CTest runs the programs that share them one at a time).
class TTestHive {
public:
    explicit TTestHive(std::vector<std::string> ownKeys);
    ~TTestHive();
    TTestHive(const TTestHive&) = delete;
    TTestHive& operator=(const TTestHive&) = delete;

    // The key's values (String data as UTF-8 text); nullopt when the key is
    // missing.
    std::optional<std::vector<TRegValue>> Values(const std::string& key) const;
    std::optional<TRegValue> Find(const std::string& key, const std::string& name) const;
    // Sets a value of any type, making the key when missing.
    void Set(const std::string& key, const std::string& name, TRegDataType type, const std::string& data) const;

private:
    struct TPlace;
    std::unique_ptr<TPlace> m_place;
};
