// vlmail: sends the notification e-mail that the product has described in
// the mailer's registry key, then ends. It takes no arguments but --help
// and --version (StartUpGate). The exit status says how the run ended
// (TExitStatus, README "Exit status").

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "mailer/SndMail.h"
#include "base/Exception.h"
#include "mailer/RunPolicy.h"
#include "mailer/StartUpGate.h"
#include "platform/os/Secrets.h"
#include "platform/events/StopSignals.h"
#include "platform/events/Timer.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"

namespace {

// Started by the product on a server there is no display: run on Qt's
// offscreen platform instead of failing to connect to one. A display that is
// named but gone (a stale DISPLAY after the session ended) must not cost the
// notification either: Qt tries the platforms of a list in order, so the
// list ends in offscreen. An explicit QT_QPA_PLATFORM is the user's choice.
void ChooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland)
        qputenv("QT_QPA_PLATFORM", x11 ? "wayland;xcb;offscreen" : "wayland;offscreen");
    else if (x11)
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// SIGTERM, SIGINT and SIGHUP end the run as Abort does, from the event loop,
// so that the temporary files go and the exit status says so.
// nullptr, with a journal line, when they cannot be watched (no descriptor
// left for the pipe): the run goes on as before.
std::unique_ptr<TStopSignals> WatchStopSignals()
{
    try {
        return std::make_unique<TStopSignals>([](int signal) {
            const std::string name = TStopSignals::Name(signal);
            if (TSndMail* window = SndMail)
                window->StopBySignal(name);
        });
    } catch (const std::exception& e) {
        WriteJournal("warning", std::string("Stop signals cannot be watched: ") + e.what());
        return nullptr;
    }
}

// For the test launcher only: VLMAIL_TIME_SCALE=100 runs every delay a
// hundred times as fast. Unset (as in production) the delays are real.
std::unique_ptr<TQtTimerSource> TestTimeSource()
{
    const QByteArray text = qgetenv("VLMAIL_TIME_SCALE");
    if (text.isEmpty())
        return nullptr;
    bool ok = false;
    const double scale = text.toDouble(&ok);
    if (!ok || scale <= 0)
        return nullptr;
    auto source = std::make_unique<TQtTimerSource>(scale);
    TTimerSource::SetCurrent(source.get());
    return source;
}

} // namespace

int main(int argc, char** argv)
{
    // The journal's reader (a pipe into a log collector, "| head") may go
    // away at any time: a write to it then fails instead of ending the run
    // before the mail is out and the temporary files are gone.
    std::signal(SIGPIPE, SIG_IGN);
    ForbidCoreDumps(); // the password must not end up in a core file
    SetJournalProgram("vlmail");
    if (const std::optional<int> status = StartUpGate::Check(argc, argv))
        return *status;
    InstallQtJournal();
    ChooseHeadlessPlatform();
    // No platform can start (QT_QPA_PLATFORM=xcb without a display): the
    // run could not start, which is a status of its own, not a crash.
    SetFatalExitStatus(static_cast<int>(TExitStatus::StartUpError));
    QApplication app(argc, argv);
    SetFatalExitStatus(0);
    // The run ends when the window closes, not when the last window does:
    // an error box left open on a server must not keep the program alive.
    app.setQuitOnLastWindowClosed(false);
    std::unique_ptr<TQtTimerSource> timeSource = TestTimeSource();
    const std::unique_ptr<TStopSignals> stopSignals = WatchStopSignals();

    TExitStatus result = TExitStatus::StartUpError;
    try {
        auto window = std::make_unique<TSndMail>();
        SndMail = window.get();
        window->OnClose = [] { QCoreApplication::exit(0); };
        window->show();
        QApplication::exec();
        result = window->Run.ExitStatus();
        window.reset(); // waits for the worker, deletes the temporary files
    } catch (const Exception& e) {
        ShowExceptionBox(e.Message());
    } catch (const std::exception& e) {
        ShowExceptionBox(e.what());
    }
    TTimerSource::SetCurrent(nullptr);
    return static_cast<int>(result);
}
