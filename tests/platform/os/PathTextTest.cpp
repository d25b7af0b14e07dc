#include "platform/os/PathText.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(PathText, FileFaultAndFoldersAlikeEverywhere)
{
    EXPECT_EQ(FileFault("C:/x", ENOENT), "C:/x: No such file or directory");
    EXPECT_EQ(FileFault("/x", EBUSY), "/x: Device or resource busy");
    const std::pair<const char*, const char*> cases[] = {
        {"name", "."},
        {"a/b", "a"},
        {"a/b/c.txt", "a/b"},
        {"/x", "/"},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(FolderOf(path), folder) << path;
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator(PathSeparator()));
    EXPECT_FALSE(IsPathSeparator(':'));
}
