// vlmp3 [WAV [MP3]]: the MP3 dialog as a tool of its own. The arguments fill
// the two file names, byte for byte; the bit rate starts at 48 kbit/s. The
// program ends when the dialog closes, once its jobs have closed their files.
//
// Exit status, from how the last job ended when the dialog closed:
//   0  the job made the MP3 file ("Done")
//   1  the job, or its preparation, failed (the reason was shown)
//   2  the user pressed Abort during the run
//   3  closed without a finished MP3: no job was started, or the dialog was
//      closed while a job ran
//
// SIGTERM, SIGINT and SIGHUP press Abort while a job runs, else Close.

#include "mp3/MP3Form.h"

#include "mp3/MP3Encode.h"
#include "platform/StopSignals.h"
#include "ui/Journal.h"

#include <QApplication>
#include <QPointer>

#include <cstdlib>

namespace {

int ExitStatus(TTMP3Form::TJobOutcome outcome)
{
    switch (outcome) {
    case TTMP3Form::TJobOutcome::Done:
        return 0;
    case TTMP3Form::TJobOutcome::Failed:
        return 1;
    case TTMP3Form::TJobOutcome::Aborted:
        return 2;
    case TTMP3Form::TJobOutcome::None:
    case TTMP3Form::TJobOutcome::Running:
    case TTMP3Form::TJobOutcome::Stopped:
        break;
    }
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display there is nothing to show on; Qt's offscreen platform
    // still runs the dialog (an explicit QT_QPA_PLATFORM wins).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    SetJournalProgram("vlmp3");
    InstallQtJournal();
    QApplication app(argc, argv);

    QPointer<TTMP3Form> form = new TTMP3Form; // frees itself once exec() has returned
    // SIGTERM, SIGINT, SIGHUP: Abort when a job runs (exit 2), else Close.
    const TStopSignals stopSignals([&form](int) {
        if (!form)
            return;
        if (form->Job)
            form->EncodeButtonClick();
        else
            form->reject();
    });
    // From argv, not from Qt's argument list: names need not be valid in
    // the locale's encoding.
    if (argc > 1)
        form->WaveName = argv[1];
    if (argc > 2)
        form->Mp3Name = argv[2];
    form->Bitrate = 48;
    TTMP3Form* const dialog = form;
    dialog->exec();
    const int status = ExitStatus(dialog->Outcome);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A job stopped by closing ends after its current chunk; let it finish
    // its MP3 file before the process goes.
    TMP3Encode::WaitForAll();
    return status;
}
