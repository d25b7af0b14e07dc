#include "ui/Journal.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

#include "ui/ErrorBox.h"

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

// Collects what reaches the journal while it lives.
struct Collected {
    Collected()
    {
        SetJournalHook([this](const std::string& kind, const std::string& text) { Lines.emplace_back(kind, text); });
        SetExceptionBoxHook([](const std::string&) {});
    }
    ~Collected()
    {
        SetJournalHook({});
        SetExceptionBoxHook({});
        qInstallMessageHandler(nullptr);
        SetDebugOutputSink({});
    }
    std::vector<std::pair<std::string, std::string>> Lines;
};

TEST(Journal, ErrorBoxTextsAreErrorLinesWithTheirLineBreaksKept)
{
    Collected journal;
    ShowExceptionBox("Error opening wave file.\rReason: gone");
    using Line = std::pair<std::string, std::string>;
    EXPECT_EQ(journal.Lines, (std::vector<Line>{{"error", "Error opening wave file.\rReason: gone"}}));
}

TEST(Journal, QtMessagesBecomeQtLinesOrAreDroppedWhenHarmless)
{
    Collected journal;
    InstallQtJournal();
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("This plugin does not support propagateSizeHints()");
    qDebug("painting");
    qInfo("fonts populated");
    qWarning("QFont: cannot load\nfallback used");
    qCritical("out of pixmaps");
    OutputDebugString("Can't write RIFF chunk\n");
    using Line = std::pair<std::string, std::string>;
    EXPECT_EQ(journal.Lines, (std::vector<Line>{{"qt", "QFont: cannot load\nfallback used"},
                                                {"qt", "out of pixmaps"},
                                                {"debug", "Can't write RIFF chunk"}}));
}

} // namespace
