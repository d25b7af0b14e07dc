#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/registry/RegHive.h"

// The file that holds the current user's hive as .reg text. Every read holds
// a TRegLock in Shared mode, every update one in Exclusive mode. An update replaces
// the store atomically (temporary file, fsync, rename), so a reader sees the
// old or the new file and never a part of one. A store that cannot be parsed
// is never written over.
class TRegStore {
public:
    // Larger files are refused: the hive of one product is a few kilobytes.
    static constexpr std::size_t MaxFileSize = 4u << 20;

    explicit TRegStore(std::string path);

    const std::string& Path() const { return m_path; }

    // The stored hive; an empty one when the file does not exist yet. Throws
    // ERegistryException naming the file (and, for a parse fault, the line).
    TRegHive Read() const;

    // Reads the hive under the exclusive lock and hands it to change; when
    // change returns true the result is written back. Missing folders are made
    // first. Throws ERegistryException for a store that cannot be read, parsed
    // or written, and passes on whatever change throws; the file is unchanged
    // in every such case. Temporary files of killed writers found beside the
    // store's target (".<name>.tmp-" and six letters or digits) are removed
    // first; nothing else is.
    void Update(const std::function<bool(TRegHive&)>& change) const;

    // The contents of a file of at most MaxFileSize bytes. Throws
    // ERegistryException("<path>: <reason>").
    static std::string ReadFile(const std::string& path);

private:
    std::string m_path;
};
