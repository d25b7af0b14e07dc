// Run-time versions of the outside libraries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mp3/LibraryVersions.h"
#include "platform/net/TlsLibraryVersion.h"

using ::testing::MatchesRegex;
using ::testing::StartsWith;

TEST(LibraryVersions, TheEncoderLibraryGivesTheEngineVersionOrSaysItIsMissing)
{
    // The build's libvantenc.so in build/lib, beside this program's bin/.
    EXPECT_THAT(LibraryVersions::Lame(), MatchesRegex("[0-9]+\\.[0-9]+.*"));
    const std::string missing = LibraryVersions::Lame("NOSUCH.DLL");
    EXPECT_THAT(missing, StartsWith("not found ("));
    EXPECT_GT(missing.size(), std::string("not found ()").size()) << "the loader's reason follows";
    EXPECT_THAT(TlsLibraryVersion(), StartsWith("OpenSSL 3."));
}
