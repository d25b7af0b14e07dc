// wave_convert IN OUT: CtWave::Convert, to 32000 Hz mono 16-bit. Exit 0 when
// the destination was written, 1 with the reader's text otherwise.
#include <cstdio>

#include "audio/Wave.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wave_convert IN OUT\n");
        return 2;
    }
    CtWave wave;
    if (!wave.Convert(argv[1], argv[2])) {
        std::fprintf(stderr, "wave_convert: %s\n", wave.m_szError);
        return 1;
    }
    return 0;
}
