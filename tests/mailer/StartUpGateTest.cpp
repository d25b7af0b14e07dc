// What vlmail refuses before it makes its window: arguments, and a store it
// cannot read. Nothing is sent and the store stays as it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailerHarness.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/MailSetup.h"
#include "support/SmtpServer.h"


using ::testing::StartsWith;

namespace {

TEST(StartUpGate, ArgumentsAndAnUnreadableStoreStopTheRunBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* storeTail; // appended to a good store; nullptr: none
        int status;
        std::string journal; // the one line on stderr; after the store's path and line where it names them
    };
    const Case cases[] = {
        {"an unknown option", {"--bogus"}, nullptr, 64,
         "vlmail: error: vlmail takes no arguments, but was given '--bogus'; \"vlmail --help\" shows the usage\n"},
        {"a bad hex byte", {}, "\"Port\"=hex(1):zz\n", 1, ": bad hex byte 'zz'. Nothing was sent.\n"},
        {"an unclosed key", {}, "[HKEY_CURRENT_USER\\Software\n", 1, ": a key section must end with ']'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server;
        MailerHarness h;
        WriteMailSetup(h, {.Port = server.Port()});
        const std::string store = TRegistry::StorePath();
        std::string before = ReadFileOrEmpty(store);
        // The line the fault is on: the first after the good store.
        const std::string line = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
        if (c.storeTail)
            std::ofstream(store, std::ios::app) << c.storeTail;
        before = ReadFileOrEmpty(store);

        std::vector<std::string> argv{BinaryDir() + "/bin/vlmail"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const TResult vlmail = RunChild(argv, {.Environment = {{"DISPLAY", ""},
                                                               {"WAYLAND_DISPLAY", ""},
                                                               {"VLMAIL_TIME_SCALE", "1000"}},
                                               .Limit = std::chrono::seconds(60)});
        ASSERT_NE(vlmail.Status, -1) << "ended by itself, within 60 s";
        const std::string journal = vlmail.Err;
        EXPECT_EQ(vlmail.Status, c.status) << journal;
        if (c.status == 1) {
            EXPECT_THAT(journal, StartsWith(
                                     "vlmail: error: The registry store cannot be read: " + store + ":" + line + c.journal));
            EXPECT_EQ(journal.find('\n'), journal.size() - 1) << "one line";
        } else {
            EXPECT_EQ(journal, c.journal);
        }
        EXPECT_EQ(ReadFileOrEmpty(store), before) << "the store is never rewritten";
        EXPECT_EQ(server.ReceivedPlain(), "") << "no connection was made";
    }
}

} // namespace
