// Builds the Debian package from this build tree (cpack -G DEB), unpacks it
// with dpkg-deb -x (never installs it) and mails a voice call with the
// programs from there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "support/MailerHarness.h"
#include "scenarios/InstalledMail.h"
#include "support/BuildDirs.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Standard output of a shell command; its words are ours, never outside
// input.
std::string Output(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe)
        return text;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        text.append(buffer, count);
    return text;
}

TEST(Package, TheUnpackedPackageMailsAVoiceCall)
{
    TempDir dir;
    std::string errors;
    // A builder's restrictive umask must not reach the package's folders.
    const mode_t previous = ::umask(027);
    const int built = RunProgram(VL_CPACK_COMMAND, {"-G", "DEB", "-B", dir.File("out"), "--config",
                                                    BinaryDir() + "/CPackConfig.cmake"}, &errors);
    ::umask(previous);
    ASSERT_EQ(built, 0) << errors;
    const std::string architecture = Output("dpkg --print-architecture | tr -d '\\n'");
    const std::string deb = dir.File("out/vlmail_" VL_PROJECT_VERSION "_" + architecture + ".deb");
    ASSERT_TRUE(std::filesystem::is_regular_file(deb)) << deb;

    // Depends as dpkg-shlibdeps found them: the libraries the programs and
    // the encoder library link.
    const std::string depends = Output("dpkg-deb -f '" + deb + "' Depends");
    for (const char* package : {"libc6", "libqt6widgets6", "libssl3", "libmp3lame0", "libsoxr0"})
        EXPECT_THAT(depends, HasSubstr(package));

    const std::string root = dir.File("root");
    ASSERT_EQ(RunProgram("/usr/bin/dpkg-deb", {"-x", deb, root}, &errors), 0) << errors;
    for (const char* file : {"usr/bin/vlmail", "usr/bin/vlreg", "usr/bin/vlmp3", "usr/bin/vloauth", "usr/lib/vlmail/libvantenc.so",
                             "usr/share/man/man1/vlmail.1.gz", "usr/share/man/man1/vlreg.1.gz",
                             "usr/share/man/man1/vlmp3.1.gz", "usr/share/man/man1/vloauth.1.gz",
                             "usr/share/doc/vlmail/README.md", "usr/share/doc/vlmail/copyright"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root + "/" + file)) << file;
    // Every folder in the package's own listing (not the unpacked copy,
    // which our umask shapes) is drwxr-xr-x.
    std::istringstream listing(Output("dpkg-deb -c '" + deb + "'"));
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.front() == 'd') {
            EXPECT_THAT(line, StartsWith("drwxr-xr-x ")) << line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/usr/lib/libvantenc.so")) << "private, not on the loader's path";

    // The programs find the encoder library in /usr/lib/vlmail by themselves.
    EXPECT_THAT(Output("env -u LD_LIBRARY_PATH '" + root + "/usr/bin/vlmp3' --version"),
                HasSubstr("\nLAME 3."));
    EXPECT_THAT(Output("'" + root + "/usr/bin/vlmail' --version"), StartsWith("vlmail (vlmail) " VL_PROJECT_VERSION));

    MailAVoiceCallWith(root + "/usr/bin", dir);
}

} // namespace
