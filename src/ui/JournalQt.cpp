#include "ui/Journal.h"

#include "ui/UiSystem.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> FatalExitStatus{0};

// Notices Qt gives on every headless start; they say nothing about the run.
constexpr const char* HarmlessQtNotices[] = {
    "XDG_RUNTIME_DIR",
    "propagateSizeHints",
};

void QtToJournal(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const std::string text = message.toLocal8Bit().toStdString();
    if (type == QtWarningMsg) {
        for (const char* notice : HarmlessQtNotices)
            if (text.find(notice) != std::string::npos)
                return;
    }
    WriteJournal("qt", text);
    const int status = FatalExitStatus.load();
    if (type == QtFatalMsg && status != 0) {
        WriteJournal("error", "The program could not start.");
        std::_Exit(status); // nothing to clean up yet; Qt would abort instead
    }
}

} // namespace

void WriteJournalOutput(const std::string& line)
{
    // One fwrite on the unbuffered stderr keeps the line whole. Its result
    // is not looked at: a reader that went away must not cost the run (the
    // program ignores SIGPIPE, so a closed pipe is only an error here).
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size())
        std::clearerr(stderr);
}

void InstallToolkitJournal()
{
    qInstallMessageHandler(QtToJournal);
    RouteDebugOutput();
}

void SetFatalExitStatus(int status)
{
    FatalExitStatus.store(status);
}
