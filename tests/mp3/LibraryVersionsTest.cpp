// Run-time versions of the outside libraries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "mp3/LibraryVersions.h"
#include "platform/net/TlsLibraryVersion.h"

using ::testing::StartsWith;

namespace {

// "3.100", "3.100.1 beta": digits, a dot, digits, then anything (what
// GoogleTest's regular expressions cannot say on Windows, which know no
// "[0-9]").
bool IsVersion(const std::string& text)
{
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        return at > from;
    };
    return digits() && at < text.size() && text[at++] == '.' && digits();
}

} // namespace

TEST(LibraryVersions, TheEncoderLibraryGivesTheEngineVersionOrSaysItIsMissing)
{
    // The build's libvantenc.so in build/lib, beside this program's bin/.
    EXPECT_TRUE(IsVersion(LibraryVersions::Lame())) << LibraryVersions::Lame();
    const std::string missing = LibraryVersions::Lame("NOSUCH.DLL");
    EXPECT_THAT(missing, StartsWith("not found ("));
    EXPECT_GT(missing.size(), std::string("not found ()").size()) << "the loader's reason follows";
    EXPECT_THAT(TlsLibraryVersion(), StartsWith("OpenSSL 3."));
}
