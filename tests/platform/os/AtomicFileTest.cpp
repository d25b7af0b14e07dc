#include "platform/os/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "platform/os/FileError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(AtomicFile, AFifoIsNeverReplacedByAFile)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(WriteFileAtomically(dir / "fifo", "x"), EFileError)
        << "a FIFO is never replaced by a file";
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

} // namespace
