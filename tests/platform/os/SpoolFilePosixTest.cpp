#include "platform/os/SpoolFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"

// The file has no name at all: nothing in $TMPDIR while it is open.
TEST(SpoolFilePosix, LeavesNoNameInTheFolder)
{
    TempDir dir;
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    {
        TSpoolFile spool;
        spool.Write("secret message");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        EXPECT_EQ(spool.Rewind(), 14u);
    }
    ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
