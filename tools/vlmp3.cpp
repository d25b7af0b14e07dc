// vlmp3 [WAV [MP3]]: the MP3 dialog as a tool of its own. The arguments fill
// the two file names; the bit rate starts at 48 kbit/s. The program ends when
// the dialog closes.
#include "mp3/MP3Form.h"

#include "mp3/MP3Encode.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    // Without a display there is nothing to show on; Qt's offscreen platform
    // still runs the dialog (an explicit QT_QPA_PLATFORM wins).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();

    auto* form = new TTMP3Form; // frees itself once exec() has returned
    if (args.size() > 1)
        form->WaveName = args.at(1).toLocal8Bit().toStdString();
    if (args.size() > 2)
        form->Mp3Name = args.at(2).toLocal8Bit().toStdString();
    form->Bitrate = 48;
    form->exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A job stopped by closing ends after its current chunk; let it finish
    // its MP3 file before the process goes.
    while (TMP3Encode::RunningJobs() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
