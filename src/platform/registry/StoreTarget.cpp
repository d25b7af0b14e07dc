#include "platform/registry/StoreTarget.h"

#include "platform/os/FileError.h"
#include "platform/os/OutputPath.h"

std::string StoreTarget(const std::string& storePath)
{
    try {
        const TOutputPath output = ResolveOutputPath(storePath);
        return output.Kind == TOutputKind::File ? output.Path : storePath;
    } catch (const EFileError&) {
        return storePath;
    }
}
