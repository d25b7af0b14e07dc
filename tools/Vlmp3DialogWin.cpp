#include "Vlmp3Dialog.h"

#include "mp3/MP3FormWin.h"
#include "platform/events/StopSignals.h"

TEncodeRun::TJobOutcome RunVlmp3Dialog(const std::string& waveName, const std::string& mp3Name, int bitrate)
{
    TTMP3Form dialog; // over no host: the program's own window
    bool shown = true;
    const TStopSignals stopSignals([&dialog, &shown](int) {
        if (!shown)
            return;
        if (dialog.Job)
            dialog.EncodeButtonClick();
        else
            dialog.OKButtonClick();
    });
    dialog.WaveName = waveName;
    dialog.Mp3Name = mp3Name;
    dialog.Bitrate = bitrate;
    dialog.exec();
    shown = false;
    return dialog.Outcome;
}
