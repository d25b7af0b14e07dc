#include "Vlmp3Dialog.h"

#include "mp3/MP3Form.h"
#include "platform/events/StopSignals.h"
#include "ui/Application.h"

TEncodeRun::TJobOutcome RunVlmp3Dialog(const std::string& waveName, const std::string& mp3Name, int bitrate)
{
    TTMP3Form* const dialog = new TTMP3Form; // frees itself once exec() has returned
    TTMP3Form* shown = dialog;               // while exec() runs
    const TStopSignals stopSignals([&shown](int) {
        if (!shown)
            return;
        if (shown->Job)
            shown->EncodeButtonClick();
        else
            shown->OKButtonClick();
    });
    // From argv, not from the toolkit's argument list: names need not be
    // valid in the locale's encoding.
    dialog->WaveName = waveName;
    dialog->Mp3Name = mp3Name;
    dialog->Bitrate = bitrate;
    dialog->exec();
    shown = nullptr;
    const TEncodeRun::TJobOutcome outcome = dialog->Outcome;
    TApplication::FreeClosedWindows();
    return outcome;
}
