#include "platform/os/PathText.h"

#include <gtest/gtest.h>

// Backslashes and forward slashes both separate; a root keeps its
// separator.
TEST(PathTextWin, FoldersOfWindowsPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Voice\\msg1.wav", "C:\\Voice"},
        {"C:\\msg1.wav", "C:\\"},
        {"C:msg1.wav", "C:"},
        {"\\msg1.wav", "\\"},
        {"a\\b", "a"},
        {"C:/Users\\M\xc3\xbcller/x", "C:/Users\\M\xc3\xbcller"},
        {"\\\\server\\share\\file", "\\\\server\\share\\"},
        {"\\\\server\\share\\f\\g", "\\\\server\\share\\f"},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(FolderOf(path), folder) << path;
    EXPECT_EQ(PathSeparator(), '\\');
}
