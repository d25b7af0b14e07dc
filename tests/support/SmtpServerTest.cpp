#include "support/SmtpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A bare-bones client: sends each line, returns everything the server said.
std::string Talk(int port, const std::vector<std::string>& lines)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    std::string said;
    auto readReply = [&] {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
    };
    readReply();
    for (const std::string& line : lines) {
        const std::string out = line + "\r\n";
        EXPECT_EQ(static_cast<ssize_t>(out.size()), write(fd, out.data(), out.size()));
        readReply();
    }
    close(fd);
    return said;
}

} // namespace

TEST(SmtpServerTest, StoresUnstuffedMessageAndEnvelope)
{
    SmtpServer server;
    const std::string said = Talk(server.Port(), {"Helo me", "Mail from:<a@example.com>", "RCPT to:<b@example.com>",
                                                  "Data", "Subject: t\r\n\r\n..dot\r\nline\r\n.", "Quit"});
    EXPECT_NE(std::string::npos, said.find("250 Message accepted"));
    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Subject: t\r\n\r\n.dot\r\nline\r\n", ReadWholeFile(messages[0]));
    const std::string envelope = ReadWholeFile(server.MailDir() + "/0001.json");
    EXPECT_NE(std::string::npos, envelope.find("\"a@example.com\""));
    EXPECT_NE(std::string::npos, envelope.find("[\"b@example.com\"]"));

    const MimeReport report = ParseMime(messages[0]);
    EXPECT_EQ("t", report.Header("Subject"));
    EXPECT_EQ(".dot\nline\n", report.Text);
}

TEST(SmtpServerTest, InjectsRefusals)
{
    {
        SmtpServer server({.Greeting = "554 no service", .RcptReply = ""});
        EXPECT_EQ("554 no service\r\n", Talk(server.Port(), {}));
    }
    SmtpServer server({.Greeting = "", .RcptReply = "550 no such user"});
    const std::string said = Talk(server.Port(), {"Helo me", "Mail from:<a@example.com>", "RCPT to:<b@example.com>"});
    EXPECT_NE(std::string::npos, said.find("550 no such user"));
}
