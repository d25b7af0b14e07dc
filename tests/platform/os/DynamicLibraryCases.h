#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The loader's cases every system answers alike (DynamicLibraryTest.cpp),
// each system with its own names (DynamicLibraryPosixTest.cpp,
// DynamicLibraryWinTest.cpp). The probes' search folder, VL_PROBE_SEARCH_DIR,
// is on the system loader's search path for the whole program.

// A name as the product gives it, and the file Load looks for.
struct TLibraryName {
    const char* Given;
    const char* File;
};

inline void PrintTo(const TLibraryName& name, std::ostream* out)
{
    *out << name.Given;
}

class DynamicLibraryName : public ::testing::TestWithParam<TLibraryName> {};

// A name, and which probe it loads: 1 the one beside the program, 2 the one
// in the search folder, 3 the one that is only there.
struct TProbeName {
    std::string Name;
    int Where;
};

// A name in the search folder is shown by that folder's role, not by the
// build's path.
inline void PrintTo(const TProbeName& probe, std::ostream* out)
{
    const std::string folder = VL_PROBE_SEARCH_DIR;
    if (probe.Name.rfind(folder, 0) == 0)
        *out << "SearchFolder" << probe.Name.substr(folder.size());
    else
        *out << probe.Name;
}

class DynamicLibrarySearch : public ::testing::TestWithParam<TProbeName> {};
