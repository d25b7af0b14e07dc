#include "ui/ProgramOutput.h"

#include "ui/Journal.h"

#include <iostream>

void ShowAnswer(const std::string& text)
{
    std::cout << text << std::flush;
}

void ShowRefusal(const std::string& text)
{
    WriteJournal("error", text);
}

void UseConsoleStreams() {}
