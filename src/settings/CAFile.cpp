#include "settings/CAFile.h"

#include "util/File.h"

std::string CAFileError(const std::string& setting, const std::string& path)
{
    if (path.empty())
        return {};
    TFile file;
    if (!file.Open(path, TFile::ModeRead))
        return "The setting \"" + setting + "\" names \"" + path + "\", which cannot be read: " + file.Reason
               + " Nothing was sent.";
    if (file.Size() <= 0)
        return "The setting \"" + setting + "\" names \"" + path + "\", which is empty. Nothing was sent.";
    return {};
}
