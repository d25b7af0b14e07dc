#include "ui/ToolkitVersion.h"

#include <QtGlobal>

std::string ToolkitVersionLine()
{
    return std::string("Qt ") + qVersion() + "\n";
}
