// The options every program answers before it starts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "mp3/LibraryVersions.h"
#include "program/ProgramOptions.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace {

const TProgramOptions Options("vltool", "Usage: vltool [FILE]\n", LibraryVersions::Lines);

TEST(ProgramOptions, AnswersOnlyAHelpOrVersionOptionStandingAlone)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<int> status;
        const char* firstLine; // of the answer, when answered
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: vltool [FILE]"},
        {{"-h"}, 0, "Usage: vltool [FILE]"},
        {{"--version"}, 0, "vltool (vlmail) "},
        {{}, std::nullopt, ""},
        {{"file.wav"}, std::nullopt, ""},
        {{"--bogus"}, std::nullopt, ""},
        {{"--HELP"}, std::nullopt, ""},
        {{"--help", "file.wav"}, std::nullopt, ""}, // the program's to refuse
        {{"-help"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " +" + std::to_string(c.args.size() - 1));
        std::ostringstream out;
        EXPECT_EQ(Options.Answer(c.args, out), c.status);
        if (c.status)
            EXPECT_THAT(out.str(), StartsWith(c.firstLine));
        else
            EXPECT_EQ(out.str(), "");
    }
}

TEST(ProgramOptions, HelpSaysWhereTheSettingsAreNow)
{
    ::setenv("VANTLINE_REGISTRY", "/srv/vantline/registry.reg", 1);
    const std::string help = Options.HelpText();
    ::unsetenv("VANTLINE_REGISTRY");
    EXPECT_THAT(help, StartsWith("Usage: vltool [FILE]\n"));
    EXPECT_THAT(help, HasSubstr("$VANTLINE_REGISTRY"));
    EXPECT_THAT(help, HasSubstr("$XDG_CONFIG_HOME/vantline/registry.reg"));
    EXPECT_THAT(help, HasSubstr("/srv/vantline/registry.reg\n"));
}

// The versions are the ones loaded at run time; the encoder library is found
// in build/lib beside this program, as the programs find it.
TEST(ProgramOptions, VersionNamesTheProjectAndTheLibrariesItRunsWith)
{
    const std::string text = Options.VersionText();
    EXPECT_EQ(TProgramOptions::ProjectVersion(), "1.0.0");
    EXPECT_THAT(text, StartsWith("vltool (vlmail) 1.0.0\n"));
    EXPECT_THAT(text, HasSubstr("\nQt " + std::string(qVersion()) + "\n"));
    EXPECT_THAT(text, HasSubstr("\nOpenSSL 3."));
    EXPECT_THAT(text, MatchesRegex("(.|\n)*\nLAME [0-9]+\\.[0-9]+[^\n]*\n"));
}

TEST(ProgramOptions, AProgramThatNamesNoLibrariesGivesOnlyItsOwnVersion)
{
    const TProgramOptions plain("vlreg", "Usage: vlreg\n");
    std::ostringstream out;
    EXPECT_EQ(plain.Answer({"--version"}, out), 0);
    EXPECT_EQ(out.str(), "vlreg (vlmail) 1.0.0\n");
}

TEST(ProgramOptions, UsageErrorPointsAtHelp)
{
    EXPECT_EQ(Options.UsageErrorText("unknown option '--bogus'"),
              "unknown option '--bogus'; \"vltool --help\" shows the usage");
    EXPECT_EQ(TProgramOptions::UsageErrorStatus, 64);
}

} // namespace
