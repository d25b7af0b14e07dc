#include "program/ManualPlace.h"

std::string ManualPlace(const std::string& program)
{
    return "man " + program;
}
