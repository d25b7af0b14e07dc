// vlmp3 as a program: a stop signal closes its dialog instead of killing it.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// true once the process catches signal (its handler is installed), by the
// SigCgt mask of /proc/<pid>/status; false when it does not within 30 s.
bool WaitUntilCaught(pid_t pid, int signal)
{
    for (int i = 0; i < 1500; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) != 0)
                continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            if (mask & (1ULL << (signal - 1)))
                return true;
        }
        ::usleep(20 * 1000);
    }
    return false;
}

// Starts vlmp3 offscreen without a job, sends signal once its handler is in
// place, and returns its exit status; -1 when it was killed.
int ExitAfterSignal(int signal)
{
    TempDir dir;
    TChildProcess vlmp3({BinaryDir() + "/bin/vlmp3"},
                        {.Environment = {{"QT_QPA_PLATFORM", "offscreen"}}, .WorkingDirectory = dir.Path()});
    EXPECT_TRUE(WaitUntilCaught(vlmp3.Pid(), signal));
    vlmp3.Signal(signal);
    const TResult result = vlmp3.Finish();
    // What a sanitizer reports in the child belongs in the test's output.
    std::cout << result.Out;
    std::cerr << result.Err;
    return result.Status;
}

TEST(Vlmp3, StopSignalWithoutAJobClosesTheDialog)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(ExitAfterSignal(signal), 3); // closed without a finished MP3
    }
}

} // namespace
