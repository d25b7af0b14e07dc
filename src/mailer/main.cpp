// vlmail: sends the notification e-mail that the product has described in
// the mailer's registry key, then ends. No arguments are read.

#include <QApplication>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "mailer/SndMail.h"
#include "ui/ErrorBox.h"
#include "platform/Timer.h"
#include "base/Exception.h"

namespace {

// Started by the product on a server there is no display: run on Qt's
// offscreen platform instead of failing to connect to one.
void ChooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    ChooseHeadlessPlatform();
    QApplication app(argc, argv);
    // The run ends when the window closes, not when the last window does:
    // an error box left open on a server must not keep the program alive.
    app.setQuitOnLastWindowClosed(false);
    std::unique_ptr<TQtTimerSource> timeSource = TestTimeSource();

    int result = 0;
    try {
        auto window = std::make_unique<TSndMail>();
        SndMail = window.get();
        window->OnClose = [] { QCoreApplication::exit(0); };
        window->show();
        result = QApplication::exec();
        window.reset(); // waits for the worker, deletes the temporary files
    } catch (const Exception& e) {
        ShowExceptionBox(e.Message());
        result = 1;
    } catch (const std::exception& e) {
        ShowExceptionBox(e.what());
        result = 1;
    }
    TTimerSource::SetCurrent(nullptr);
    return result;
}
