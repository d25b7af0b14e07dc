// smtp_send HOST PORT FILE: sends one message with FILE attached through
// TWireSMTP. Exit 0 once the server has accepted it; otherwise the error's
// message on stderr and exit 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "transport/WireMessage.h"
#include "transport/WireSMTP.h"
#include "base/Exception.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: smtp_send HOST PORT FILE\n");
        return 2;
    }
    TWireMessage message;
    message.SetFrom("a@example.com");
    message.SetSubject("smtp_send");
    message.Too = {"b@example.com"};
    message.Text = {"One attachment follows."};
    message.Attachments.AddAttachment(argv[3]);

    TWireSMTP smtp;
    smtp.Host = argv[1];
    smtp.Port = std::atoi(argv[2]);
    try {
        smtp.Connect();
        smtp.Send(message);
        smtp.Disconnect();
    } catch (const Exception& e) {
        smtp.Disconnect();
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const std::exception& e) {
        smtp.Disconnect();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
