#include "platform/registry/RegParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;
using namespace std::string_literals;

namespace {

std::string Utf16File(const std::string& utf8)
{
    std::string out = "\xff\xfe";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code;
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if (c < 0xe0) {
            code = ((c & 0x1f) << 6) | (utf8[i + 1] & 0x3f);
            i += 2;
        } else {
            code = ((c & 0x0f) << 12) | ((utf8[i + 1] & 0x3f) << 6) | (utf8[i + 2] & 0x3f);
            i += 3;
        }
        out += static_cast<char>(code & 0xff);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

TRegHive Loaded(const std::string& text)
{
    TRegHive hive;
    TRegParser::Load(hive, text, "in.reg");
    return hive;
}

std::string Data(const TRegHive& hive, const std::string& key, const std::string& name)
{
    const TRegValue* value = hive.FindValue(key, name);
    return value == nullptr ? "<missing>" : value->Data;
}

TEST(RegParserTest, ReadsTheUnicodeFormOfTheRegistryEditor)
{
    // hex(2) and hex(1) hold UTF-16LE with a terminating zero in this form.
    const std::string text = Utf16File(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Brenvik\\Vantline\\VLMAIL]\r\n"
        "\"Body\"=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\"\r\n"
        "\"Port\"=dword:00000019\r\n"
        "\"Path\"=hex(2):25,00,54,00,\\\r\n"
        "  45,00,00,00\r\n"
        "\"Name\"=hex(1):e9,00,00,00\r\n"
        "@=\"\"\r\n");
    const TRegHive hive = Loaded(text);
    const std::string key = "software\\brenvik\\vantline\\vlmail";
    EXPECT_EQ(Data(hive, key, "Body"), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
    EXPECT_EQ(Data(hive, key, "Port"), "\x19\0\0\0"s);
    EXPECT_EQ(Data(hive, key, "Path"), "%TE");
    EXPECT_EQ(Data(hive, key, "Name"), "\xc3\xa9");
    EXPECT_EQ(Data(hive, key, ""), "");
    EXPECT_EQ(hive.FindValue(key, "PATH")->Type, TRegDataType::ExpandString);
}

TEST(RegParserTest, ReadsTheAnsiFormBytesAsTheyStand)
{
    const TRegHive hive = Loaded(
        "\xef\xbb\xbfREGEDIT4\r\n\r\n"
        "; exported by hand\r\n"
        "[HKCU\\Software\\A]\r\n"
        "\"Latin\"=\"caf\xe9\"\r\n"
        "\"Term\"=hex(1):61,62,00\r\n"
        "\"Dword\" = dword:ffffffff\r\n");
    EXPECT_EQ(Data(hive, "Software\\A", "Latin"), "caf\xe9");
    EXPECT_EQ(Data(hive, "Software\\A", "Term"), "ab");
    EXPECT_EQ(Data(hive, "Software\\A", "dword"), "\xff\xff\xff\xff");
}

TEST(RegParserTest, ImportAppliesDeletionsAndLaterLinesWin)
{
    TRegHive hive;
    hive.SetValue("Software\\Keep", "a", TRegDataType::String, "1");
    hive.SetValue("Software\\Keep", "b", TRegDataType::String, "2");
    hive.SetValue("Software\\Gone\\Sub", "x", TRegDataType::String, "3");
    hive.SetValue("Software\\Gone2", "y", TRegDataType::String, "4");
    TRegParser::Load(hive, "REGEDIT4\n"
              "[-HKEY_CURRENT_USER\\Software\\GONE]\n"
              "[HKEY_CURRENT_USER\\Software\\Keep]\n"
              "\"A\"=-\n"
              "\"b\"=\"first\"\n"
              "\"B\"=\"second\"\n",
        "in.reg");
    EXPECT_FALSE(hive.HasKey("Software\\Gone"));
    EXPECT_FALSE(hive.HasKey("Software\\Gone\\Sub"));
    EXPECT_TRUE(hive.HasKey("Software\\Gone2")) << "a key sharing a prefix is another key";
    EXPECT_EQ(hive.FindValue("Software\\Keep", "a"), nullptr);
    EXPECT_EQ(Data(hive, "Software\\Keep", "b"), "second");
    EXPECT_EQ(hive.FindValue("Software\\Keep", "b")->Name, "b") << "the name keeps its first spelling";
}

TEST(RegParserTest, UnparsableTextNamesTheLineAndChangesNothing)
{
    struct Case {
        std::string text;
        std::string where;
        std::string what;
    };
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n";
    const Case cases[] = {
        {"", ":1:", "empty file"},
        {"garbage\n", ":1:", "header"},
        {"\x7f" "ELF\x02\x01\x01\0\0\0"s, ":1:", "NUL byte"},
        {"REGEDIT4\n\"a\"=\"b\"\n", ":2:", "outside a key section"},
        {head + "\"a\"=\"unterminated\n", ":4:", "closing quote"},
        {head + "\"a\"=\"bad \\n escape\"\n", ":4:", "bad escape"},
        {head + "\"a\"=\"b\" trailing\n", ":4:", "after the closing quote"},
        {head + "\"a\"=dword:123456789\n", ":4:", "bad dword"},
        {head + "\"a\"=dword:xyz\n", ":4:", "bad dword"},
        {head + "\"a\"=hex:01,zz\n", ":4:", "bad hex byte 'zz'"},
        {head + "\"a\"=hex:01,,02\n", ":4:", "bad hex byte"},
        {head + "\"a\"=hex(1:00\n", ":4:", "hex(N):"},
        {head + "\"a\"=hex:01,02,\\\n", ":4:", "past the end of the file"},
        {head + "\"a\"=hex:01,02,\\\n\n\"b\"=\"c\"\n", ":4:", "breaks off"},
        {head + "\"a\"=text\n", ":4:", "unrecognised value data"},
        {head + "\"a\"\n", ":4:", "expected '='"},
        {head + "junk line\n", ":4:", "expected a [key]"},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n", ":4:", "only HKEY_CURRENT_USER"},
        {head + "[HKEY_CURRENT_USER\\a\\\\b]\n", ":4:", "Invalid key name"},
        {head + "[HKEY_CURRENT_USER\\a\n", ":4:", "must end with ']'"},
        {head + "[-HKEY_CURRENT_USER]\n", ":4:", "cannot be deleted"},
        {head + "\"a\"=\"b\"\n\"c\"=\"d\0\"\n"s, ":5:", "NUL byte"},
        {Utf16File("Windows Registry Editor Version 5.00\n[HKCU\\a]\n\"x\"=hex(1):41\n"), ":3:", "not UTF-16"},
        {Utf16File("REGEDIT4\n[HKCU\\a]\n") + "\x00\xd8\x0a\x00"s, ":3:", "not valid UTF-16"},
        {"\xfe\xff\0R", ":1:", "big-endian"},
    };
    for (const Case& c : cases) {
        TRegHive hive;
        hive.SetValue("Software", "kept", TRegDataType::String, "1");
        const TRegHive before = hive;
        try {
            TRegParser::Load(hive, c.text, "/tmp/x/registry.reg");
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const ERegistryException& e) {
            EXPECT_THAT(e.Message(), HasSubstr("/tmp/x/registry.reg" + c.where)) << c.text;
            EXPECT_THAT(e.Message(), HasSubstr(c.what)) << c.text;
        }
        EXPECT_EQ(hive, before) << c.text;
    }
}

} // namespace
