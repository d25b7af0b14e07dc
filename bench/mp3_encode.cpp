// mp3_encode WAV MP3 [KBPS]: one TMP3Encode job, run as the dialog runs it
// (notifications handed to the main thread's event loop through a
// TUiChannel). Exit 0 when the job reported "done", 1 with its text on
// failure.
#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mp3/MP3Encode.h"
#include "ui/UiChannel.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mp3_encode WAV MP3 [KBPS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    int status = 1;
    using TNotification = TMP3Encode::TNotification;
    using Kind = TMP3Encode::TNotifyKind;
    TUiChannel<TNotification> channel([&status](TNotification n) {
        if (n.Kind == Kind::NotifyProgress)
            return;
        if (n.Kind == Kind::NotifyFailure)
            std::fprintf(stderr, "mp3_encode: %s\n", n.Text.c_str());
        status = n.Kind == Kind::NotifyDone ? 0 : 1;
        QCoreApplication::quit();
    });
    auto job = std::make_unique<TMP3Encode>();
    job->WaveFileName = argv[1];
    job->Mp3FileName = argv[2];
    job->Bitrate = argc > 3 ? std::atoi(argv[3]) : 48;
    job->OnNotify = channel.Poster();
    job->Start();
    app.exec();
    return status;
}
