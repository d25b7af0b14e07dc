#include "program/ProgramOptions.h"

#include "platform/registry/RegistryPlace.h"
#include "program/ManualPlace.h"
#include "settings/MailerKey.h"

#include <utility>

#ifndef VL_PROJECT_VERSION
#error "VL_PROJECT_VERSION comes from CMake's project(VERSION)"
#endif

TProgramOptions::TProgramOptions(std::string program, std::string usage, TLibraryLines libraries)
    : m_program(std::move(program))
    , m_usage(std::move(usage))
    , m_libraries(std::move(libraries))
{
}

std::optional<int> TProgramOptions::Answer(const std::vector<std::string>& args, std::ostream& out) const
{
    if (args.size() != 1)
        return std::nullopt;
    if (args[0] == "--help" || args[0] == "-h") {
        out << HelpText() << std::flush;
        return 0;
    }
    if (args[0] == "--version") {
        out << VersionText() << std::flush;
        return 0;
    }
    return std::nullopt;
}

std::string TProgramOptions::HelpText() const
{
    return m_usage + "\n" + RegistryPlaceHelp(MailerKey) + "More in the manual: " + ManualPlace(m_program) + "\n";
}

std::string TProgramOptions::VersionText() const
{
    return m_program + " (vlmail) " + ProjectVersion() + "\n" + (m_libraries ? m_libraries() : std::string());
}

std::string TProgramOptions::UsageErrorText(const std::string& problem) const
{
    return problem + "; \"" + m_program + " --help\" shows the usage";
}

std::string TProgramOptions::ProjectVersion()
{
    return VL_PROJECT_VERSION;
}
