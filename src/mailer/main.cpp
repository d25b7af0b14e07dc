// vlmail: sends the notification e-mail that the product has described in
// the mailer's registry key, then ends. It takes no arguments but --help
// and --version (StartUpGate). The exit status says how the run ended
// (TExitStatus, README "Exit status").

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/Exception.h"
#include "mailer/MailCourse.h"
#include "mailer/RunPolicy.h"
#include "mailer/StartUpGate.h"
#include "platform/os/BrokenPipe.h"
#include "platform/os/Secrets.h"
#include "platform/events/StopSignals.h"
#include "platform/events/Timer.h"
#include "ui/Application.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the run as Abort does, from the event loop,
// so that the temporary files go and the exit status says so.
// nullptr, with a journal line, when they cannot be watched (no descriptor
// left for the pipe): the run goes on as before.
std::unique_ptr<TStopSignals> WatchStopSignals()
{
    try {
        return std::make_unique<TStopSignals>([](int signal) {
            const std::string name = TStopSignals::Name(signal);
            if (TMailCourse* window = SndMail)
                window->StopBySignal(name);
        });
    } catch (const std::exception& e) {
        WriteJournal("warning", std::string("Stop signals cannot be watched: ") + e.what());
        return nullptr;
    }
}

// For the test launcher only: VLMAIL_TIME_SCALE=100 runs every delay a
// hundred times as fast. Unset (as in production) the delays are real.
std::unique_ptr<TLoopTimerSource> TestTimeSource()
{
    const char* text = std::getenv("VLMAIL_TIME_SCALE");
    if (text == nullptr || *text == '\0')
        return nullptr;
    // A number, with blanks around it at most.
    char* end = nullptr;
    errno = 0;
    const double scale = std::strtod(text, &end);
    while (end != text && (*end == ' ' || *end == '\t' || *end == '\n'))
        ++end;
    if (end == text || *end != '\0' || errno == ERANGE || !(scale > 0))
        return nullptr;
    auto source = std::make_unique<TLoopTimerSource>(scale);
    TTimerSource::SetCurrent(source.get());
    return source;
}

} // namespace

int main(int argc, char** argv)
{
    // The journal's reader (a pipe into a log collector, "| head") may go
    // away at any time: a write to it then fails instead of ending the run
    // before the mail is out and the temporary files are gone.
    IgnoreBrokenPipes();
    ForbidCoreDumps(); // the password must not end up in a core file
    SetJournalProgram("vlmail");
    if (const std::optional<int> status = StartUpGate::Check(argc, argv))
        return *status;
    InstallToolkitJournal();
    // The run ends when the window closes (OnClose), not when the last
    // window does.
    TApplication app(argc, argv, static_cast<int>(TExitStatus::StartUpError));
    std::unique_ptr<TLoopTimerSource> timeSource = TestTimeSource();
    const std::unique_ptr<TStopSignals> stopSignals = WatchStopSignals();

    TExitStatus result = TExitStatus::StartUpError;
    try {
        std::unique_ptr<TMailCourse> window = MakeMailWindow();
        SndMail = window.get();
        window->OnClose = [] { TApplication::Quit(); };
        window->Show();
        app.Exec();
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
