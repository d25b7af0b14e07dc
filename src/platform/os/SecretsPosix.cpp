#include "platform/os/Secrets.h"

#include <string.h>
#include <sys/prctl.h>

bool ForbidCoreDumps()
{
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

void WipeText(std::string& text) noexcept
{
    // explicit_bzero is never dropped as a dead store, unlike memset on a
    // buffer that is about to be released.
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}
