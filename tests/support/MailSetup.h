#pragma once

#include <string>
#include <utility>
#include <vector>

class MailerHarness;

// What a run needs in the mailer's key to send one call to one SMTP server:
// where the server listens, who sends to whom, the subject and the body,
// and a sign-in when the server wants one.
struct MailSetup {
    int Port = 25;
    std::string Server = "127.0.0.1";
    std::string Subject = "Fax received";
    std::string Body = "A fax came in.";
    std::string UserName = {}; // "User Name", not written when empty
    std::string Password = {}; // not written when empty
    std::string FromName = {}; // "From Name", not written when empty
};

// The values setup gives, as (name, value) in the order they are written.
std::vector<std::pair<std::string, std::string>> MailValues(const MailSetup& setup);

// Writes MailValues(setup) into the mailer's key of h's store.
void WriteMailSetup(MailerHarness& h, const MailSetup& setup);
