#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The options every program of the product answers alike, looked at before
// anything else starts (no window, no display, no store is touched):
//   --help, -h   the program's usage and where its settings live; status 0
//   --version    the program's and the project's version, then the versions
//                of the outside libraries it runs with, if it names any;
//                status 0
class TProgramOptions {
public:
    // EX_USAGE of <sysexits.h>: the command was used incorrectly.
    static constexpr int UsageErrorStatus = 64;

    // The lines --version adds after the program's own, each ending in a
    // line feed; asked only when --version is answered.
    using TLibraryLines = std::function<std::string()>;

    // program: the name the lines start with ("vlmail"); usage: the lines
    // that say how to call it, ending in a line feed; libraries: empty for a
    // program that names only its own version.
    TProgramOptions(std::string program, std::string usage, TLibraryLines libraries = {});

    // When args (the arguments after the program's name) are exactly one of
    // the options above, writes its answer to out and returns 0; nullopt for
    // anything else, which is the program's to read.
    std::optional<int> Answer(const std::vector<std::string>& args, std::ostream& out) const;

    // The usage, then where the settings live (the registry store and where
    // it is now; on Windows the mailer's key) and where the manual is.
    std::string HelpText() const;
    // "<program> (vlmail) <version>", then the library lines.
    std::string VersionText() const;
    // One line for a command line the program refuses, pointing at --help.
    std::string UsageErrorText(const std::string& problem) const;

    // The project's version, from CMake's project(VERSION), e.g. "1.0.0".
    static std::string ProjectVersion();

private:
    std::string m_program;
    std::string m_usage;
    TLibraryLines m_libraries;
};
