#include "platform/os/CodePage.h"

#include "platform/os/WideText.h"

std::string SystemCodePageBytes(std::string_view utf8)
{
    return AnsiFromUtf8(utf8);
}

std::string Utf8FromSystemCodePage(std::string_view bytes)
{
    return Utf8FromAnsi(bytes);
}
