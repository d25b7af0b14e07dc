// Feeds arbitrary files to the wave reader and converter. Whatever the header
// claims, neither may read or write past a buffer nor ask for memory a small
// file cannot justify (run with -rss_limit_mb and -malloc_limit_mb); a header
// that was read must give an offset of at least 36; a conversion must give a
// file that starts with our canonical 32000 Hz mono 16-bit header and holds
// whole 16-bit samples, and a refused one a failure text and no file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
        std::ifstream in(destination, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        if (written.size() < 44 || (written.size() - 44) % 2 != 0)
            std::abort();
        // "fmt " of 16 bytes: PCM, 1 channel, 32000 Hz, 64000 bytes/s,
        // block align 2, 16 bits.
        static const unsigned char format[] = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x7D, 0, 0,
                                               0x00, 0xFA, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
        if (written.compare(0, 4, "RIFF") != 0 || written.compare(8, 4, "WAVE") != 0 ||
            std::memcmp(written.data() + 12, format, sizeof format) != 0)
            std::abort();
    } else {
        std::ifstream probe(destination);
        if (probe.is_open() || std::strcmp(wave.m_szError, "no error") == 0)
            std::abort();
    }
    std::remove(destination.c_str());
    return 0;
}
