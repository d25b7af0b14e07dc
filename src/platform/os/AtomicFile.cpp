#include "platform/os/AtomicFile.h"

namespace {

constexpr std::string_view TemporaryMarker = ".tmp-";

} // namespace

std::string TemporaryPrefix(const std::string& fileName)
{
    return "." + fileName + std::string(TemporaryMarker);
}

bool IsTemporaryName(const std::string& entry, const std::string& fileName)
{
    const std::string prefix = TemporaryPrefix(fileName);
    if (entry.size() != prefix.size() + TemporaryRandomLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}
