#pragma once

#include <string>

#include "support/ScriptedServer.h"
#include "transport/message/BearerSource.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

// What the mail API submission tests share.

class FixedToken : public TBearerSource {
public:
    std::string Token() override { return "tok"; }
    void Refused(const std::string&) override {}
};

// The message data of one SMTP transaction, with the dot-stuffing undone.
inline std::string SmtpMessage(TWireMessage& message)
{
    std::string data;
    ScriptedServer server([&](ScriptedConnection& conn) { data = AcceptOneMessage(conn); });
    TWireSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.Send(message);
    server.Join();
    std::string plain;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t end = data.find("\r\n", at);
        std::string line = data.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
        if (line.size() > 1 && line[0] == '.')
            line.erase(0, 1);
        plain += line;
        at = end == std::string::npos ? data.size() : end + 2;
    }
    return plain;
}
