#include "platform/RegFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;
using namespace std::string_literals;

namespace {

// UTF-16LE with a byte order mark, from UTF-8 text of the Basic Multilingual
// Plane: what the registry editor writes.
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

TRegFile Loaded(const std::string& text)
{
    TRegFile hive;
    hive.Load(text, "in.reg");
    return hive;
}

std::string Data(const TRegFile& hive, const std::string& key, const std::string& name)
{
    const TRegValue* value = hive.FindValue(key, name);
    return value == nullptr ? "<missing>" : value->Data;
}

} // namespace

TEST(RegFileTest, EveryValueRoundTripsAndPlainTextsStayReadable)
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
    TRegFile hive;
    for (const Case& c : cases)
        hive.SetValue("Software\\Test", c.name, c.type, c.data);
    hive.CreateKey("Software\\Empty Key");

    const std::string text = hive.Format();
    TRegFile again;
    again.Load(text, "store.reg");
    EXPECT_EQ(again, hive) << text;
    EXPECT_EQ(again.Format(), text);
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

TEST(RegFileTest, ReadsTheUnicodeFormOfTheRegistryEditor)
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
    const TRegFile hive = Loaded(text);
    const std::string key = "software\\brenvik\\vantline\\vlmail";
    EXPECT_EQ(Data(hive, key, "Body"), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
    EXPECT_EQ(Data(hive, key, "Port"), "\x19\0\0\0"s);
    EXPECT_EQ(Data(hive, key, "Path"), "%TE");
    EXPECT_EQ(Data(hive, key, "Name"), "\xc3\xa9");
    EXPECT_EQ(Data(hive, key, ""), "");
    EXPECT_EQ(hive.FindValue(key, "PATH")->Type, TRegDataType::ExpandString);
}

TEST(RegFileTest, ReadsTheAnsiFormBytesAsTheyStand)
{
    const TRegFile hive = Loaded(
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

TEST(RegFileTest, ImportAppliesDeletionsAndLaterLinesWin)
{
    TRegFile hive;
    hive.SetValue("Software\\Keep", "a", TRegDataType::String, "1");
    hive.SetValue("Software\\Keep", "b", TRegDataType::String, "2");
    hive.SetValue("Software\\Gone\\Sub", "x", TRegDataType::String, "3");
    hive.SetValue("Software\\Gone2", "y", TRegDataType::String, "4");
    hive.Load("REGEDIT4\n"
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

TEST(RegFileTest, KeysMatchWithoutCaseAndCreateTheirParents)
{
    TRegFile hive;
    hive.CreateKey("\\Software\\Brenvik\\Vantline\\Settings\\");
    EXPECT_TRUE(hive.HasKey("SOFTWARE\\brenvik"));
    EXPECT_TRUE(hive.HasKey("software\\BRENVIK\\vantline\\settings"));
    EXPECT_FALSE(hive.HasKey("Software\\Brenvik\\Vantline\\Setting"));
    hive.CreateKey("software\\brenvik\\OTHER");
    EXPECT_EQ(hive.FindKey("software\\brenvik\\other")->Path, "Software\\Brenvik\\OTHER");
    EXPECT_EQ(hive.SubKeys("Software\\Brenvik"), (std::vector<std::string>{"OTHER", "Vantline"}));
    EXPECT_EQ(hive.SubKeys(""), std::vector<std::string>{"Software"});
    EXPECT_FALSE(hive.DeleteKey(""));
    EXPECT_TRUE(hive.DeleteKey("software\\brenvik\\vantline"));
    EXPECT_FALSE(hive.HasKey("Software\\Brenvik\\Vantline\\Settings"));
    EXPECT_TRUE(hive.HasKey("Software\\Brenvik\\Other"));
}

TEST(RegFileTest, BadKeyAndValueNamesAreRefused)
{
    const std::string bad[] = {"a\\\\b", std::string(300, 'k'), "Software\\" + std::string(256, 'k'), "a\nb"};
    for (const std::string& key : bad)
        EXPECT_THROW(TRegFile::NormaliseKey(key), ERegistryException) << key;
    EXPECT_EQ(TRegFile::NormaliseKey("Software\\" + std::string(255, 'k')), "Software\\" + std::string(255, 'k'));
    TRegFile hive;
    EXPECT_THROW(hive.SetValue("a", "two\nlines", TRegDataType::String, ""), ERegistryException);
    EXPECT_THROW(hive.SetValue("a", std::string(16384, 'n'), TRegDataType::String, ""), ERegistryException);
    EXPECT_FALSE(hive.HasKey("a")) << "a refused value creates no key";
}

TEST(RegFileTest, UnparsableTextNamesTheLineAndChangesNothing)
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
        TRegFile hive;
        hive.SetValue("Software", "kept", TRegDataType::String, "1");
        const TRegFile before = hive;
        try {
            hive.Load(c.text, "/tmp/x/registry.reg");
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const ERegistryException& e) {
            EXPECT_THAT(e.Message(), HasSubstr("/tmp/x/registry.reg" + c.where)) << c.text;
            EXPECT_THAT(e.Message(), HasSubstr(c.what)) << c.text;
        }
        EXPECT_EQ(hive, before) << c.text;
    }
}

TEST(RegFileTest, ExportsOneKeyWithItsSubkeysOnly)
{
    TRegFile hive;
    hive.SetValue("Software\\A", "v", TRegDataType::String, "1");
    hive.SetValue("Software\\A\\Sub", "w", TRegDataType::String, "2");
    hive.SetValue("Software\\AB", "x", TRegDataType::String, "3");
    hive.SetValue("", "root", TRegDataType::String, "4");
    EXPECT_EQ(hive.Format("software\\a"),
        "REGEDIT4\n\n"
        "[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"1\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\A\\Sub]\n\"w\"=\"2\"\n\n");
    EXPECT_EQ(hive.Format("Software\\Missing"), "");
    EXPECT_THAT(hive.Format(), HasSubstr("[HKEY_CURRENT_USER]\n\"root\"=\"4\"\n"));
    EXPECT_EQ(Loaded(hive.Format()), hive);
}
