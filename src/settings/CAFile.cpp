#include "settings/CAFile.h"

#include "platform/net/CertificateFile.h"

std::string CAFileError(const std::string& setting, const std::string& path)
{
    if (path.empty())
        return {};
    // The loader the connection uses, so that a file refused there is
    // refused here, before anything is sent.
    const std::string fault = CertificateFileFault(path);
    if (fault.empty())
        return {};
    return "The setting \"" + setting + "\" names \"" + path + "\", which " + fault + ". Nothing was sent.";
}
