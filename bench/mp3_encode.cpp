// mp3_encode WAV MP3 [KBPS]: one TMP3Encode job, run as the dialog runs it
// (notifications queued to an event loop on the main thread). Exit 0 when
// the job reported "done", 1 with its text on failure.
#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mp3/MP3Encode.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mp3_encode WAV MP3 [KBPS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QObject listener;
    int status = 1;
    auto* job = new TMP3Encode;
    job->WaveFileName = argv[1];
    job->Mp3FileName = argv[2];
    job->Bitrate = static_cast<uint16_t>(argc > 3 ? std::atoi(argv[3]) : 48);
    job->Listener = &listener;
    job->OnNotify = [&status](int kind, int, const std::string& text) {
        if (kind == TMP3Encode::NotifyProgress)
            return;
        if (kind == TMP3Encode::NotifyFailure)
            std::fprintf(stderr, "mp3_encode: %s\n", text.c_str());
        status = kind == TMP3Encode::NotifyDone ? 0 : 1;
        QCoreApplication::quit();
    };
    job->Start();
    app.exec();
    return status;
}
