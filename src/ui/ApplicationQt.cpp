#include "ui/Application.h"

#include <QApplication>
#include <QObject>

#include "ui/UiSystem.h"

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

} // namespace

struct TApplication::TState {
    std::unique_ptr<QApplication> App;
};

TApplication::TApplication(int& argc, char** argv, int startUpFailure) : m_state(std::make_unique<TState>())
{
    ChooseHeadlessPlatform();
    // No platform can start (QT_QPA_PLATFORM=xcb without a display): the
    // run could not start, which is a status of its own, not a crash.
    SetFatalExitStatus(startUpFailure);
    m_state->App = std::make_unique<QApplication>(argc, argv);
    SetFatalExitStatus(0);
    m_state->App->setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() = default;

void TApplication::Exec()
{
    QApplication::exec();
}

void TApplication::Quit()
{
    QCoreApplication::exit(0);
}

void TApplication::FreeLater(std::function<void()> free)
{
    // Rides on Qt's own deferred deletion, so FreeClosedWindows runs both.
    auto* carrier = new QObject;
    QObject::connect(carrier, &QObject::destroyed, [free = std::move(free)] { free(); });
    carrier->deleteLater();
}

void TApplication::FreeClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
