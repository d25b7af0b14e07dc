#include "util/File.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

#include "FilePathCases.h"

TEST(File, FifosAndDevicesAreRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.File("msg.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refused = "Not a regular file (a FIFO, socket or device cannot be used here)";

    struct Case {
        const char* what;
        std::string name;
        int mode;
    };
    const Case cases[] = {
        {"FIFO, read", fifo, TFile::ModeRead},
        {"FIFO, query", fifo, 0},
        {"FIFO, write", fifo, TFile::ModeWrite | TFile::ModeReplace},
        {"device, read", "/dev/null", TFile::ModeRead},
        {"device, write", "/dev/null", TFile::ModeWrite | TFile::ModeReplace},
    };
    const auto check = [&](const char* peer) {
        for (const Case& c : cases) {
            // Run apart, so that an open that blocks shows as a failure
            // instead of a hung test; a peer opened afterwards releases it.
            auto opened = std::async(std::launch::async, [&] {
                TFile file;
                const bool open = file.Open(c.name, c.mode);
                return std::make_pair(open, file.Reason);
            });
            if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                const int release = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
                ADD_FAILURE() << c.what << " (" << peer << "): open blocked";
                opened.wait();
                ::close(release);
                continue;
            }
            const auto [open, reason] = opened.get();
            EXPECT_FALSE(open) << c.what << " (" << peer << ")";
            EXPECT_EQ(reason, refused) << c.what << " (" << peer << ")";
        }
        TFile file;
        EXPECT_FALSE(file.Exists(fifo)) << peer;
    };
    check("no peer");
    // With the other end open the system would let the open through.
    const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    check("a peer");
    ::close(peer);
}

TEST(File, SizesBeyondThirtyTwoBitsAreFailuresNotWrappedNumbers)
{
    TempDir dir;
    const std::string path = dir.File("huge.bin");
    {
        std::ofstream create(path);
    }
    // Sparse: no disk space is used.
    ASSERT_EQ(truncate(path.c_str(), (int64_t {1} << 32) + 10), 0);
    TFile file;
    ASSERT_TRUE(file.Open(path, 1));
    EXPECT_EQ(file.Size(), -1);
}

INSTANTIATE_TEST_SUITE_P(BackslashIsAnOrdinaryCharacter, FilePathParts,
                         testing::Values(TPathCase{"C:\\Voice\\msg1.wav", "C:\\Voice\\msg1.wav", ""}));
