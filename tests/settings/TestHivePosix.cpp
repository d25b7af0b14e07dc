#include "TestHive.h"

#include <cstdlib>

#include "platform/registry/RegStore.h"
#include "support/TempDir.h"

struct TTestHive::TPlace {
    TempDir Dir;
    std::string Store = Dir.File("vantline/registry.reg");
};

TTestHive::TTestHive(std::vector<std::string>) : m_place(std::make_unique<TPlace>())
{
    ::setenv("VANTLINE_REGISTRY", m_place->Store.c_str(), 1);
}

TTestHive::~TTestHive()
{
    ::unsetenv("VANTLINE_REGISTRY");
}

std::optional<std::vector<TRegValue>> TTestHive::Values(const std::string& key) const
{
    const TRegHive hive = TRegStore(m_place->Store).Read();
    const TRegKey* found = hive.FindKey(key);
    if (found == nullptr)
        return std::nullopt;
    return found->Values;
}

std::optional<TRegValue> TTestHive::Find(const std::string& key, const std::string& name) const
{
    const TRegHive hive = TRegStore(m_place->Store).Read();
    const TRegValue* value = hive.FindValue(key, name);
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

void TTestHive::Set(const std::string& key, const std::string& name, TRegDataType type, const std::string& data) const
{
    TRegStore(m_place->Store).Update([&](TRegHive& hive) {
        hive.SetValue(key, name, type, data);
        return true;
    });
}
