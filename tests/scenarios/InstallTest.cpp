// Installs the build into a temporary prefix and mails a voice call with its
// MP3 through the installed programs alone: settings written by the
// installed vlreg, the installed vlmail finding the installed encoder
// library with no environment variable to help it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/MailerHarness.h"
#include "scenarios/InstalledMail.h"
#include "support/BuildDirs.h"
#include "support/TempDir.h"

namespace {

TEST(Install, TheInstalledMailerSendsAVoiceCallWithItsMp3)
{
    TempDir dir;
    const std::string prefix = dir.File("prefix");
    std::string errors;
    ASSERT_EQ(RunProgram(VL_CMAKE_COMMAND, {"--install", BinaryDir(), "--prefix", prefix}, &errors), 0) << errors;
    const std::string bin = prefix + "/" VL_INSTALL_BINDIR;
    for (const std::string& file : {bin + "/vlmail", bin + "/vlreg", bin + "/vlmp3", bin + "/vloauth",
                                    prefix + "/" VL_PRIVATE_LIBDIR "/libvantenc.so"})
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    MailAVoiceCallWith(bin, dir);
}

} // namespace
