#include "platform/os/CodePage.h"

std::string SystemCodePageBytes(std::string_view utf8)
{
    return std::string(utf8);
}

std::string Utf8FromSystemCodePage(std::string_view bytes)
{
    return std::string(bytes);
}
