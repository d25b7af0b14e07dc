#include "ui/QtVersion.h"

#include <QtGlobal>

std::string QtVersion()
{
    return qVersion();
}
