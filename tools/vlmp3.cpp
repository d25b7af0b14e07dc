// vlmp3 [WAV [MP3]]: the MP3 dialog as a tool of its own. The arguments fill
// the two file names, byte for byte (on Windows the wide command line's
// texts; "--" first when a name starts with "-"); the bit rate starts at
// 48 kbit/s. The program ends when the dialog
// closes, once its jobs have closed their files. --help and --version are
// answered before any window is made.
//
// Exit status, from how the last job ended when the dialog closed:
//   0  the job made the MP3 file ("Done")
//   1  the job, or its preparation, failed (the reason was shown), or no
//      window could be made (the journal says why)
//   2  the user pressed Abort during the run
//   3  closed without a finished MP3: no job was started, or the dialog was
//      closed while a job ran
//  64  an option it does not know, or more than two names
//
// SIGTERM, SIGINT and SIGHUP press Abort while a job runs, else Close; on
// Windows, where it is a window program (no console opens), so do the end
// of the session (logoff, shutdown) and a console's events.

#include "Vlmp3Dialog.h"

#include "mp3/LibraryVersions.h"
#include "mp3/MP3Encode.h"
#include "platform/os/ProgramArguments.h"
#include "program/ProgramOptions.h"
#include "ui/Application.h"
#include "ui/Journal.h"
#include "ui/ProgramOutput.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const Usage = R"(Usage: vlmp3 [--] [WAV [MP3]]

Shows the MP3 dialog: it converts WAV to an MP3 file through the encoder
library. The names fill the dialog's two fields; press Start to begin.

  -h, --help   show this text
  --version    show the versions of the program and the libraries it uses

Exit status: 0 MP3 made, 1 failed, 2 aborted, 3 closed without an MP3,
64 a wrong command line.
)";

int ExitStatus(TEncodeRun::TJobOutcome outcome)
{
    switch (outcome) {
    case TEncodeRun::TJobOutcome::Done:
        return 0;
    case TEncodeRun::TJobOutcome::Failed:
        return 1;
    case TEncodeRun::TJobOutcome::Aborted:
        return 2;
    case TEncodeRun::TJobOutcome::None:
    case TEncodeRun::TJobOutcome::Running:
    case TEncodeRun::TJobOutcome::Stopped:
        break;
    }
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    SetJournalProgram("vlmp3");
    const TProgramOptions options("vlmp3", Usage, LibraryVersions::Lines);
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    std::ostringstream answer;
    if (const std::optional<int> answered = options.Answer(args, answer)) {
        ShowAnswer(answer.str());
        return *answered;
    }
    // Names, not options: one that starts with "-" comes after "--".
    std::vector<std::string> names;
    bool optionsEnd = false;
    for (const std::string& arg : args) {
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            ShowRefusal(options.UsageErrorText("unknown option '" + arg + "'"));
            return TProgramOptions::UsageErrorStatus;
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() > 2) {
        ShowRefusal(options.UsageErrorText("more than two file names"));
        return TProgramOptions::UsageErrorStatus;
    }

    InstallToolkitJournal();
    // Without a display the dialog still runs where the system allows it
    // (TApplication says where). The toolkit sees no argument: a file name
    // is never taken for one of its options.
    static int toolkitArgc = 1;
    const TApplication app(toolkitArgc, argv, 1);
    const int status = ExitStatus(RunVlmp3Dialog(names.size() > 0 ? names[0] : std::string(),
                                                 names.size() > 1 ? names[1] : std::string(), 48));
    // A job stopped by closing ends after its current chunk; let it finish
    // its MP3 file before the process goes.
    TMP3Encode::WaitForAll();
    return status;
}
