#include "platform/os/BrokenPipe.h"

#include <csignal>

void IgnoreBrokenPipes()
{
    // SIGPIPE's default action ends the process on the first such write.
    std::signal(SIGPIPE, SIG_IGN);
}
