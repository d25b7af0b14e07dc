#include "ui/ToolkitVersion.h"

std::string ToolkitVersionLine()
{
    return {};
}
