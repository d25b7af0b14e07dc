#pragma once

#include <string>

// The file a write of the store at storePath replaces: storePath with the
// links of its last part followed (see ResolveOutputPath); storePath itself
// where it cannot be examined, for the read or write to report. The store's
// lock files and its writers' temporaries are named after it, so that every
// name of one store, a link or the real path, meets at one file.
std::string StoreTarget(const std::string& storePath);
