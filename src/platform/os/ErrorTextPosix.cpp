#include "platform/os/ErrorText.h"

#include <cstring>

std::string ErrorText(int error)
{
    return std::strerror(error);
}

bool HasErrorText(int error)
{
    // strerror invents "Unknown error N" for numbers it does not know; the
    // description table says whether there really is a text.
    return strerrordesc_np(error) != nullptr;
}
