// smtp_send [--starttls | --tls] [--ca FILE] [--user NAME --password PW]
//           HOST PORT FILE
// Sends one message with FILE attached through TWireSMTP: in plain SMTP, or
// upgraded with STARTTLS, or in TLS from the first byte; the server's
// certificate checked against FILE given with --ca (else the system's
// store); logged in when --user is given. Exit 0 once the server has
// accepted it; otherwise the error's message on stderr and exit 1; exit 2
// for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: smtp_send [--starttls | --tls] [--ca FILE] [--user NAME --password PW] HOST PORT FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    TWireSMTP smtp;
    std::vector<std::string> positional;
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--starttls" || arg == "--tls") {
            if (smtp.Security != TWireSecurity::None)
                return Usage();
            smtp.Security = arg == "--tls" ? TWireSecurity::Tls : TWireSecurity::StartTls;
        } else if (arg == "--ca" && hasValue) {
            smtp.CAFile = argv[++i];
        } else if (arg == "--user" && hasValue) {
            smtp.UserID = argv[++i];
        } else if (arg == "--password" && hasValue) {
            smtp.Password = argv[++i];
            havePassword = true;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3 || smtp.UserID.empty() != !havePassword)
        return Usage();

    TWireMessage message;
    message.SetFrom("a@example.com");
    message.SetSubject("smtp_send");
    message.Too = {"b@example.com"};
    message.Text = {"One attachment follows."};
    message.Attachments.AddAttachment(positional[2]);

    smtp.Host = positional[0];
    smtp.Port = std::atoi(positional[1].c_str());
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
