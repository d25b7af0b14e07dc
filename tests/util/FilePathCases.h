#pragma once

#include <gtest/gtest.h>

#include <ostream>

// A path, and the name and folder TFile finds in it: the rows every system
// reads alike in FileTest.cpp, each system's own in FilePosixTest.cpp and
// FileWinTest.cpp.
struct TPathCase {
    const char* Path;
    const char* Name;
    const char* Folder;
};

inline void PrintTo(const TPathCase& c, std::ostream* out)
{
    *out << '"' << c.Path << '"';
}

class FilePathParts : public ::testing::TestWithParam<TPathCase> {};
