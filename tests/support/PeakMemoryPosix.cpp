#include "support/PeakMemory.h"

#include <sys/resource.h>

long PeakMemoryKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
