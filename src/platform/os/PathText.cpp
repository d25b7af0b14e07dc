#include "platform/os/PathText.h"

#include "platform/os/ErrorText.h"

std::string FileFault(const std::string& path, int error)
{
    return path + ": " + ErrorText(error);
}
