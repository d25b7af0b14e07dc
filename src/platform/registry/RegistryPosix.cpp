#include "platform/registry/Registry.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "platform/registry/RegStore.h"

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

struct TRegistry::TState {
    std::string Key; // open key, normalised; empty when none is open
    bool Open = false;
    std::string LastError;
};

TRegistry::TRegistry() : m_state(std::make_unique<TState>()) {}

TRegistry::~TRegistry()
{
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    CloseKey();
    try {
        const std::string path = TRegHive::NormaliseKey(key);
        const TRegStore store(StorePath());
        if (!store.Read().HasKey(path)) {
            if (!canCreate) {
                m_state->LastError = "The key '" + path + "' does not exist";
                return false;
            }
            store.Update([&](TRegHive& hive) {
                if (hive.HasKey(path))
                    return false;
                hive.CreateKey(path);
                return true;
            });
        }
        m_state->Key = path;
        m_state->Open = true;
        m_state->LastError.clear();
        return true;
    } catch (const ERegistryException& e) {
        m_state->LastError = e.Message();
        return false;
    }
}

void TRegistry::CloseKey()
{
    m_state->Key.clear();
    m_state->Open = false;
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!m_state->Open)
        throw ERegistryException("No registry key is open");
    const TRegHive hive = TRegStore(StorePath()).Read();
    const TRegValue* value = hive.FindValue(m_state->Key, name);
    if (value == nullptr)
        return "";
    if (value->Type != TRegDataType::String && value->Type != TRegDataType::ExpandString)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return value->Data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!m_state->Open)
        throw ERegistryException("No registry key is open");
    TRegStore(StorePath()).Update([&](TRegHive& hive) {
        const TRegValue* old = hive.FindValue(m_state->Key, name);
        if (old != nullptr && old->Type == TRegDataType::String && old->Data == value)
            return false; // unchanged: spare the disk a rewrite
        hive.SetValue(m_state->Key, name, TRegDataType::String, value);
        return true;
    });
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!m_state->Open)
        throw ERegistryException("No registry key is open");
    bool deleted = false;
    TRegStore(StorePath()).Update([&](TRegHive& hive) {
        deleted = hive.DeleteValue(m_state->Key, name);
        return deleted;
    });
    return deleted;
}

bool TRegistry::ValueExists(const std::string& name)
{
    if (!m_state->Open)
        throw ERegistryException("No registry key is open");
    return TRegStore(StorePath()).Read().FindValue(m_state->Key, name) != nullptr;
}

const std::string& TRegistry::LastError() const
{
    return m_state->LastError;
}

std::string TRegistry::StorePath()
{
    const std::string explicitPath = Environment("VANTLINE_REGISTRY");
    if (!explicitPath.empty())
        return explicitPath;
    // XDG base directories: a relative XDG_CONFIG_HOME is invalid and ignored.
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        std::string home = Environment("HOME");
        if (home.empty()) {
            const passwd* entry = ::getpwuid(::getuid());
            if (entry != nullptr && entry->pw_dir != nullptr)
                home = entry->pw_dir;
        }
        config = home + "/.config";
    }
    return config + "/vantline/registry.reg";
}
