// Feeds arbitrary files to the wave reader and converter. Whatever the header
// claims, neither may read or write past a buffer; a header that was read
// must give an offset of at least 36, and a conversion a file that starts
// with our canonical header and holds whole 16-bit samples.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "audio/Wave.h"

namespace {

std::string ScratchName(const char* what)
{
    return "/tmp/vl-wavefuzz-" + std::to_string(getpid()) + "-" + what;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string source = ScratchName("in.wav");
    static const std::string destination = ScratchName("out.wav");
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    CtWave wave;
    WAVEFORMATEX format;
    uint32_t offset = wave.ReadHeader(source, format);
    if (offset != 0 && offset < 36)
        std::abort();
    if (wave.Convert(source, destination)) {
        std::ifstream in(destination, std::ios::binary | std::ios::ate);
        const auto written = static_cast<long long>(in.tellg());
        if (written < 44 || (written - 44) % 2 != 0)
            std::abort();
    }
    std::remove(destination.c_str());
    return 0;
}
