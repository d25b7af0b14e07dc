#include "mp3/LibraryVersions.h"

#include "platform/net/TlsLibraryVersion.h"
#include "platform/os/DynamicLibrary.h"
#include "ui/ToolkitVersion.h"

#include <cstring>
#include <memory>

#include "VantEnc.h"

namespace LibraryVersions {

std::string Lame(const std::string& encoderName)
{
    std::string error;
    const std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(encoderName, &error);
    if (!library)
        return "not found (" + error + ")";
    // A handle from dlopen also finds the symbols of the libraries it pulled
    // in: the engine's own text names its patch level too ("3.100").
    using TEngineVersion = const char* (*)();
    if (auto engine = reinterpret_cast<TEngineVersion>(library->Symbol("get_lame_version"))) {
        if (const char* text = engine(); text != nullptr && *text != '\0')
            return text;
    }
    if (auto version = reinterpret_cast<VantEncVersionCall>(library->Symbol("beVersion"))) {
        VantEncVersion record;
        std::memset(&record, 0, sizeof record);
        version(&record);
        return std::to_string(record.EngineMajor) + "." + std::to_string(record.EngineMinor);
    }
    return "unknown";
}

std::string Lines()
{
    return ToolkitVersionLine() + TlsLibraryVersion() + "\n" + "LAME " + Lame() + "\n";
}

} // namespace LibraryVersions
