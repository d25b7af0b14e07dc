// The message client with file names only POSIX allows (a quote, a
// backslash, a control character).
#include "transport/smtp/WireMessageClient.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "transport/message/WireMessage.h"

#include "WireMessageClientFixture.h"

TEST(WireMessageClientTest, MultipartLayout)
{
    TempDir dir;
    const std::string empty = dir.Write("empty.bin", "");
    const std::string abc = dir.Write("a\"b\\c\x01.txt", "abc");
    std::string sub = dir.File("sub");
    ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
    const std::string again = dir.Write("sub/empty.bin", std::string(46, 'x'));

    TWireMessage message;
    message.Text = {"Hello", ".", "Bye"};
    message.Attachments.AddAttachment(empty);
    message.Attachments.AddAttachment(abc);
    message.Attachments.AddAttachment(again);
    const std::string wire = Written([&](TWireMessageClient& c) { c.Send(message); });

    const std::string b = "--=_NextPart_2rfksadvnqw3nerasdf";
    auto part = [&](const std::string& name) {
        return std::vector<std::string>{"",
                                        b,
                                        "Content-Type: application/octet-stream;",
                                        "        name=\"" + name + "\"",
                                        "Content-Transfer-Encoding: base64",
                                        "Content-Disposition: attachment;",
                                        "        filename=\"" + name + "\"",
                                        ""};
    };
    std::vector<std::string> expected = {"This is a multi-part message in MIME format.",
                                         "",
                                         b,
                                         "Content-Type: text/plain",
                                         "Content-Transfer-Encoding: 7bit",
                                         "",
                                         "Hello",
                                         "..",
                                         "Bye"};
    for (const auto& [name, data] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"empty.bin", {""}},
             {"a\\\"b\\\\c_.txt", {"YWJj", ""}},
             {"empty.bin", {std::string("eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"), "eA==", ""}},
         }) {
        for (const std::string& line : part(name))
            expected.push_back(line);
        for (const std::string& line : data)
            expected.push_back(line);
    }
    expected.push_back(b + "--");
    EXPECT_EQ(Lines(expected), wire);
}
