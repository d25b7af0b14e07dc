// --help, --version and refused command lines of the programs, run as
// the real programs with no display: answered before any window is made.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

TResult RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir)
{
    std::vector<std::string> argv{BinaryDir() + "/bin/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    // A dialog waiting for a click would never end: that is the fault
    // (status -1).
    return RunChild(argv, {.Environment = {{"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"QT_QPA_PLATFORM", ""},
                                           {"VANTLINE_REGISTRY", dir / "registry.reg"}},
                           .WorkingDirectory = dir.Path(),
                           .Limit = std::chrono::seconds(60)});
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    TempDir dir;
    for (const std::string program : {"vlmail", "vlmp3", "vlreg", "vloauth"}) {
        for (const std::string option : {"--help", "-h"}) {
            SCOPED_TRACE(program + " " + option);
            const TResult result = RunProgram(program, {option}, dir);
            EXPECT_EQ(result.Status, 0);
            EXPECT_THAT(result.Out, StartsWith("Usage:"));
            EXPECT_THAT(result.Out, HasSubstr("Here that is " + dir / "registry.reg" + "\n"));
            EXPECT_THAT(result.Err, IsEmpty());
        }
        SCOPED_TRACE(program + " --version");
        const TResult result = RunProgram(program, {"--version"}, dir);
        EXPECT_EQ(result.Status, 0);
        if (program == "vlreg") {
            EXPECT_EQ(result.Out, "vlreg (vlmail) 1.0.0\n") << "vlreg uses none of the libraries the others name";
        } else {
            EXPECT_THAT(result.Out, StartsWith(program + " (vlmail) 1.0.0\nQt 6."));
            EXPECT_THAT(result.Out, HasSubstr("\nOpenSSL 3."));
            EXPECT_THAT(result.Out, HasSubstr("\nLAME 3.")) << "the encoder library is found from bin/";
        }
        EXPECT_THAT(result.Err, IsEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "registry.reg")) << "the store is not touched";
}

// A program loads only the shared libraries of what it uses: vlreg works on
// the store alone, and vlmp3 asks OpenSSL (libcrypto) for its version only.
TEST(CommandLine, ProgramsLoadOnlyTheLibrariesTheyUse)
{
    struct Case {
        const char* program;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"vlreg", {"libssl", "libcrypto", "libcurl", "libQt"}},
        {"vlmp3", {"libssl", "libcurl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const TResult result = RunChild({"/usr/bin/ldd", BinaryDir() + "/bin/" + c.program},
                                        {.Limit = std::chrono::seconds(60)});
        ASSERT_EQ(result.Status, 0) << result.Err;
        EXPECT_THAT(result.Out, HasSubstr("libc.so")) << "ldd lists what it loads";
        for (const std::string& library : c.absent)
            EXPECT_THAT(result.Out, Not(HasSubstr(library)));
    }
}

TEST(CommandLine, OtherArgumentsAreAUsageError)
{
    TempDir dir;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {"vlmail", {"--bogus"}, "vlmail: error: vlmail takes no arguments, but was given '--bogus'"},
        {"vlmail", {"call.wav"}, "vlmail: error: vlmail takes no arguments, but was given 'call.wav'"},
        {"vlmail", {"--help", "x"}, "vlmail: error: vlmail takes no arguments, but was given '--help'"},
        {"vlmp3", {"--bogus"}, "vlmp3: error: unknown option '--bogus'"},
        {"vlmp3", {"in.wav", "-x"}, "vlmp3: error: unknown option '-x'"},
        {"vlmp3", {"a.wav", "b.mp3", "c"}, "vlmp3: error: more than two file names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        const TResult result = RunProgram(c.program, c.args, dir);
        EXPECT_EQ(result.Status, 64);
        EXPECT_EQ(result.Err, std::string(c.error) + "; \"" + c.program + " --help\" shows the usage\n");
        EXPECT_THAT(result.Out, IsEmpty());
    }
    EXPECT_EQ(RunProgram("vlreg", {"--bogus"}, dir).Status, 1) << "vlreg keeps its own status for a bad command";
}

} // namespace
