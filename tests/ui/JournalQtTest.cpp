#include "ui/Journal.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

#include "ui/JournalCollector.h"

namespace {

TEST(Journal, QtMessagesBecomeQtLinesOrAreDroppedWhenHarmless)
{
    JournalCollector journal;
    InstallToolkitJournal();
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("This plugin does not support propagateSizeHints()");
    qDebug("painting");
    qInfo("fonts populated");
    qWarning("QFont: cannot load\nfallback used");
    qCritical("out of pixmaps");
    OutputDebugString("Can't write RIFF chunk\n");
    qInstallMessageHandler(nullptr);
    using Line = JournalCollector::Line;
    EXPECT_EQ(journal.Lines, (std::vector<Line>{{"qt", "QFont: cannot load\nfallback used"},
                                                {"qt", "out of pixmaps"},
                                                {"debug", "Can't write RIFF chunk"}}));
}

} // namespace
