#include "platform/registry/RegistryPlace.h"

#include "platform/registry/RegLock.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"

std::string RegistryReadFault()
{
    try {
        TRegStore(TRegistry::StorePath()).Read();
        return {};
    } catch (const ERegistryException& e) {
        return e.Message();
    }
}

std::string TokenLockPath()
{
    return TRegLock::TokenLockPath(TRegistry::StorePath());
}

// The store holds every key: the one named does not change the place.
std::string RegistryPlaceHelp(const std::string&)
{
    return "Settings live in the registry store: $VANTLINE_REGISTRY, else\n"
           "$XDG_CONFIG_HOME/vantline/registry.reg (~/.config when XDG_CONFIG_HOME is unset).\n"
           "Here that is "
           + TRegistry::StorePath() + "\n";
}
