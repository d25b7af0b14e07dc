#include "ui/Journal.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ErrorBox.h"
#include "ui/JournalCollector.h"

namespace {

TEST(Journal, EveryTextBecomesOneLine)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Vant! Mail Sent\r\nshutting down", "Vant! Mail Sent\\r\\nshutting down"},
        {"Error opening wave file.\rReason: gone", "Error opening wave file.\\rReason: gone"},
        {"a\nb\tc\x01", "a\\nb c "},
        // C1 controls (CSI, OSC) and bidirectional overrides in UTF-8 act on
        // a terminal as ESC does; other non-ASCII text stays.
        {"csi\xc2\x9b" "2J osc\xc2\x9d" "0;t rlo\xe2\x80\xae" "x fsi\xe2\x81\xa8" "y \xc3\xa9\xe2\x80\x94",
         "csi 2J osc 0;t rlo x fsi y \xc3\xa9\xe2\x80\x94"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalText(c.text), c.line);
    EXPECT_EQ(JournalLine("error", "one\r\ntwo"), "vlmail: error: one\\r\\ntwo\n");
    // An error line says "error" once; other words and other kinds stay.
    EXPECT_EQ(JournalLine("error", "Error:The file could not be found."),
              "vlmail: error: The file could not be found.\n");
    EXPECT_EQ(JournalLine("error", "Error converting wave file."), "vlmail: error: Error converting wave file.\n");
    EXPECT_EQ(JournalLine("status", "Error:x"), "vlmail: status: Error:x\n");
}

TEST(Journal, ErrorBoxTextsAreErrorLinesWithTheirLineBreaksKept)
{
    JournalCollector journal;
    ShowExceptionBox("Error opening wave file.\rReason: gone");
    using Line = JournalCollector::Line;
    EXPECT_EQ(journal.Lines, (std::vector<Line>{{"error", "Error opening wave file.\rReason: gone"}}));
}

TEST(Journal, ThePlatformsDiagnosticsBecomeDebugLines)
{
    JournalCollector journal;
    InstallToolkitJournal();
    OutputDebugString("Can't write RIFF chunk\n");
    OutputDebugString("no line feed");
    using Line = JournalCollector::Line;
    EXPECT_EQ(journal.Lines, (std::vector<Line>{{"debug", "Can't write RIFF chunk"}, {"debug", "no line feed"}}));
}

} // namespace
