// encode_file FILE: writes FILE base64-encoded (TWireEncoder::EncodeFile, 60
// characters and CR LF per line, then an empty line) to stdout, for timing
// against coreutils' base64 -w 60.
#include <cstdio>
#include <iostream>

#include "transport/message/ByteSink.h"
#include "transport/message/WireEncoder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: encode_file FILE\n");
        return 2;
    }
    std::ios::sync_with_stdio(false);
    try {
        TStreamSink out(std::cout);
        TWireEncoder().EncodeFile(out, argv[1]);
        std::cout.flush();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return std::cout ? 0 : 1;
}
