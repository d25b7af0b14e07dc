#include "platform/os/SpoolFile.h"

#include <gtest/gtest.h>

#include <string>

// Written from the start, read back from the start, its size counted.
TEST(SpoolFile, WhatIsWrittenIsReadBack)
{
    TSpoolFile spool;
    std::string written;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(1, '\0') + "\r\n";
        spool.Write(line);
        written += line;
    }
    spool.Write("");
    EXPECT_EQ(spool.Rewind(), written.size());
    std::string read(written.size() + 10, '\0');
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), spool.File()), written.size());
    read.resize(written.size());
    EXPECT_TRUE(read == written) << "bytes kept as written, no line ends changed";
}
