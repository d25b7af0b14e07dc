#include "support/MailSetup.h"

#include "support/MailerHarness.h"

std::vector<std::pair<std::string, std::string>> MailValues(const MailSetup& setup)
{
    std::vector<std::pair<std::string, std::string>> values = {
        {"Server", setup.Server},
        {"Port", std::to_string(setup.Port)},
        {"E-Mail Address", "vantline@example.com"},
        {"To Address", "owner@example.com"},
        {"Subject", setup.Subject},
        {"Body", setup.Body},
    };
    if (!setup.UserName.empty())
        values.emplace_back("User Name", setup.UserName);
    if (!setup.Password.empty())
        values.emplace_back("Password", setup.Password);
    if (!setup.FromName.empty())
        values.emplace_back("From Name", setup.FromName);
    return values;
}

void WriteMailSetup(MailerHarness& h, const MailSetup& setup)
{
    for (const auto& [name, value] : MailValues(setup))
        h.SetMailValue(name, value);
}
