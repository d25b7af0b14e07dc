#include "platform/registry/RegFormatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;
using namespace std::string_literals;

#include "platform/registry/RegParser.h"

namespace {

TRegHive Loaded(const std::string& text)
{
    TRegHive hive;
    TRegParser::Load(hive, text, "in.reg");
    return hive;
}

TEST(RegFormatterTest, EveryValueRoundTripsAndPlainTextsStayReadable)
{
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    struct Case {
        std::string name;
        TRegDataType type;
        std::string data;
    };
    const Case cases[] = {
        {"Server", TRegDataType::String, "smtp.example.com"},
        {"", TRegDataType::String, "default value"},
        {"Quote\"and\\slash", TRegDataType::String, "C:\\path \"quoted\""},
        {"Empty", TRegDataType::String, ""},
        {"Password", TRegDataType::String, "\x01\x35\x00\xff\x7f"s},
        {"Only01", TRegDataType::String, "\x01"},
        {"Zeros", TRegDataType::String, "ends in zero\0\0"s},
        {"Newline", TRegDataType::String, "two\r\nlines"},
        {"Latin1", TRegDataType::String, "caf\xe9"},
        {"Utf8", TRegDataType::String, "Gr\xc3\xbc\xc3\x9f" "e"},
        {"All", TRegDataType::String, allBytes},
        {"Expand", TRegDataType::ExpandString, "%TEMP%\\x"},
        {"Port", TRegDataType::DWord, "\x4b\x02\x00\x00"s},
        {"ShortDword", TRegDataType::DWord, "\x01"},
        {"Blob", TRegDataType::Binary, allBytes},
        {"NoData", TRegDataType::Binary, ""},
        {"Qword", static_cast<TRegDataType>(11), "12345678"},
        {"Huge type", static_cast<TRegDataType>(0xffffffffu), "x"},
        {"Multi", TRegDataType::MultiString, "a\0b\0\0"s},
    };
    TRegHive hive;
    for (const Case& c : cases)
        hive.SetValue("Software\\Test", c.name, c.type, c.data);
    hive.CreateKey("Software\\Empty Key");

    const std::string text = TRegFormatter::Format(hive);
    TRegHive again;
    TRegParser::Load(again, text, "store.reg");
    EXPECT_EQ(again, hive) << text;
    EXPECT_EQ(TRegFormatter::Format(again), text);
    for (const Case& c : cases) {
        const TRegValue* value = again.FindValue("Software\\Test", c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->Type, c.type) << c.name;
        EXPECT_EQ(value->Data, c.data) << c.name;
    }

    EXPECT_TRUE(text.starts_with("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n")) << text;
    EXPECT_THAT(text, HasSubstr("\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Server\"=\"smtp.example.com\"\n"));
    EXPECT_THAT(text, HasSubstr("\n@=\"default value\"\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Quote\\\"and\\\\slash\"=\"C:\\\\path \\\"quoted\\\"\"\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Utf8\"=\"Gr\xc3\xbc\xc3\x9f" "e\"\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Password\"=hex(1):01,35,00,ff,7f,00\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Port\"=dword:0000024b\n"));
    EXPECT_THAT(text, HasSubstr("\n\"Qword\"=hex(b):31,32,"));
    EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software\\Empty Key]\n"));
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << "lines wrap below 80 columns";
}

TEST(RegFormatterTest, ExportsOneKeyWithItsSubkeysOnly)
{
    TRegHive hive;
    hive.SetValue("Software\\A", "v", TRegDataType::String, "1");
    hive.SetValue("Software\\A\\Sub", "w", TRegDataType::String, "2");
    hive.SetValue("Software\\AB", "x", TRegDataType::String, "3");
    hive.SetValue("", "root", TRegDataType::String, "4");
    EXPECT_EQ(TRegFormatter::Format(hive, "software\\a"),
        "REGEDIT4\n\n"
        "[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"1\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\A\\Sub]\n\"w\"=\"2\"\n\n");
    EXPECT_EQ(TRegFormatter::Format(hive, "Software\\Missing"), "");
    EXPECT_THAT(TRegFormatter::Format(hive), HasSubstr("[HKEY_CURRENT_USER]\n\"root\"=\"4\"\n"));
    EXPECT_EQ(Loaded(TRegFormatter::Format(hive)), hive);
}

} // namespace
