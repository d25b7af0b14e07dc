// Feeds arbitrary bytes to the .reg reader. Whatever it accepts must come
// back unchanged through the store's own write-and-read, since that is what
// every update of the store does to it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/RegFormatter.h"
#include "platform/registry/RegParser.h"
#include "platform/registry/RegHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Start from a hive with keys, so that "[-KEY]" and "name"=- have
    // something to delete.
    TRegHive hive;
    hive.SetValue("Software\\A", "x", TRegDataType::String, "1");
    hive.SetValue("Software\\A\\B", "", TRegDataType::DWord, std::string(4, '\0'));
    hive.CreateKey("Software\\A2");
    try {
        TRegParser::Load(hive, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.reg");
    } catch (const ERegistryException&) {
        return 0;
    }

    const std::string text = TRegFormatter::Format(hive);
    TRegHive again;
    TRegParser::Load(again, text, "formatted.reg"); // an exception here is a finding too
    if (!(again == hive) || TRegFormatter::Format(again) != text)
        std::abort();
    return 0;
}
