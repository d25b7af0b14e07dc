#include "platform/os/DebugOutput.h"

#include <cstdio>
#include <utility>

namespace {

TDebugSink& Sink()
{
    static TDebugSink sink;
    return sink;
}

} // namespace

void OutputDebugString(const std::string& text)
{
    if (Sink()) {
        Sink()(text);
        return;
    }
    // One write so that texts from several threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void SetDebugOutputSink(TDebugSink sink)
{
    Sink() = std::move(sink);
}
