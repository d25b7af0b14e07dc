#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include "DynamicLibraryCases.h"

TEST_P(DynamicLibraryName, IsTheFileLoadLooksFor)
{
    EXPECT_EQ(TDynamicLibrary::SharedObjectName(GetParam().Given), GetParam().File);
}

// The program's folder comes before the system's search.
TEST_P(DynamicLibrarySearch, FindsTheProbeWhereTheSystemLooksFirst)
{
    std::string error;
    auto library = TDynamicLibrary::Load(GetParam().Name, &error);
    ASSERT_NE(library, nullptr) << error;
    auto* where = reinterpret_cast<int (*)()>(library->Symbol("VlProbeWhere"));
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where(), GetParam().Where);
    EXPECT_EQ(library->Symbol("NoSuchSymbol"), nullptr);
}

// The loader's text names the file it looked for.
TEST(DynamicLibrary, MissingLibraryGivesNullAndTheLoadersText)
{
    std::string error;
    EXPECT_EQ(TDynamicLibrary::Load("NOSUCHLIB.DLL", &error), nullptr);
    const std::string file = TDynamicLibrary::SharedObjectName("NOSUCHLIB.DLL");
    EXPECT_EQ(error.rfind(file + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), file.size() + 2) << "the system's text follows";
    EXPECT_EQ(TDynamicLibrary::Load("NOSUCHLIB.DLL"), nullptr);
    EXPECT_EQ(TDynamicLibrary::Load(std::string("a\0b", 3), &error), nullptr);
    EXPECT_EQ(error, "invalid library name");
}
