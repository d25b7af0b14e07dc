#include "mailer/StartUpGate.h"

#include "mailer/RunPolicy.h"
#include "mp3/LibraryVersions.h"
#include "platform/os/ProgramArguments.h"
#include "platform/registry/RegistryPlace.h"
#include "program/ProgramOptions.h"
#include "ui/Journal.h"
#include "ui/ProgramOutput.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const Usage = R"(Usage: vlmail

Sends the notification e-mail that the answering system has described in the
mailer's registry key (HKCU\Software\Brenvik\Vantline\VLMAIL), then ends.
It takes no arguments; the exit status says how the run ended.

  -h, --help   show this text
  --version    show the versions of the program and the libraries it uses
)";

} // namespace

namespace StartUpGate {

std::optional<int> Check(int argc, const char* const* argv)
{
    const TProgramOptions options("vlmail", Usage, LibraryVersions::Lines);
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    std::ostringstream answer;
    if (const std::optional<int> answered = options.Answer(args, answer)) {
        ShowAnswer(answer.str());
        return answered;
    }
    if (!args.empty()) {
        ShowRefusal(options.UsageErrorText("vlmail takes no arguments, but was given '" + args[0] + "'"));
        return TProgramOptions::UsageErrorStatus;
    }
    // A store that cannot be parsed would read as empty settings: a run to
    // nobody through no server, ten times over. It is left as it is for
    // someone to mend.
    if (const std::string fault = RegistryReadFault(); !fault.empty()) {
        WriteJournal("error", "The registry store cannot be read: " + fault + ". Nothing was sent.");
        return static_cast<int>(TExitStatus::StartUpError);
    }
    return std::nullopt;
}

} // namespace StartUpGate
