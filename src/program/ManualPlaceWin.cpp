#include "program/ManualPlace.h"

std::string ManualPlace(const std::string& program)
{
    return program + ".html in the programs' folder";
}
