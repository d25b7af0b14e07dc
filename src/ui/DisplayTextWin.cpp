#include "ui/DisplayTextWin.h"

#include "platform/os/WideText.h"

std::wstring ForDisplay(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            shown += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            shown += text[i];
        }
    }
    return WideText(shown);
}
