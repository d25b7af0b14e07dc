#include "platform/registry/Registry.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"
#include "platform/registry/RegHive.h"

// The system's registry below HKEY_CURRENT_USER through its wide entry
// points: names and strings are converted between UTF-8 and UTF-16 at each
// call, and the system matches names without regard to case.
namespace {

// An open registry key, closed when the object dies.
class TKeyHandle {
public:
    TKeyHandle() = default;
    ~TKeyHandle() { Close(); }
    TKeyHandle(const TKeyHandle&) = delete;
    TKeyHandle& operator=(const TKeyHandle&) = delete;

    HKEY Get() const { return m_key; }
    HKEY* Out()
    {
        Close();
        return &m_key;
    }
    bool IsOpen() const { return m_key != nullptr; }
    void Close()
    {
        if (m_key != nullptr)
            ::RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The string types a value read as text may have; REG_EXPAND_SZ is given
// as stored, its %VARIABLES% unexpanded.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

} // namespace

struct TRegistry::TState {
    TKeyHandle Key;
    std::string Path; // the open key, normalised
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
    std::string path;
    try {
        path = TRegHive::NormaliseKey(key);
    } catch (const ERegistryException& e) {
        m_state->LastError = e.Message();
        return false;
    }
    const std::wstring wide = WideText(path);
    // Read and write where the user may; a key the user may only read still
    // opens, and a write to it fails then.
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ | KEY_WRITE, m_state->Key.Out());
    if (status == ERROR_ACCESS_DENIED)
        status = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ, m_state->Key.Out());
    if (status == ERROR_FILE_NOT_FOUND && canCreate) {
        status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, m_state->Key.Out(), nullptr);
        if (status != ERROR_SUCCESS) {
            m_state->LastError = "The key " + Quoted(path) + " cannot be made: " + SystemErrorText(status);
            return false;
        }
    } else if (status == ERROR_FILE_NOT_FOUND) {
        m_state->LastError = "The key " + Quoted(path) + " does not exist";
        return false;
    } else if (status != ERROR_SUCCESS) {
        m_state->LastError = "The key " + Quoted(path) + " cannot be opened: " + SystemErrorText(status);
        return false;
    }
    m_state->Path = path;
    m_state->LastError.clear();
    return true;
}

void TRegistry::CloseKey()
{
    m_state->Key.Close();
    m_state->Path.clear();
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!m_state->Key.IsOpen())
        throw ERegistryException("No registry key is open");
    const std::wstring wideName = WideText(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(m_state->Key.Get(), wideName.c_str(), nullptr, &type, nullptr, &size);
    // The value may change between asking its size and reading it; a few
    // rounds settle that.
    for (int round = 0; round < 4; ++round) {
        if (status == ERROR_FILE_NOT_FOUND)
            return "";
        if (status != ERROR_SUCCESS)
            throw ERegistryException(Quoted(name) + " cannot be read: " + SystemErrorText(status));
        if (!IsStringType(type))
            throw ERegistryException("Invalid data type for " + Quoted(name));
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(m_state->Key.Get(), wideName.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &got);
        if (status == ERROR_MORE_DATA) {
            size = got;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS || !IsStringType(type))
            continue;
        data.resize(got / sizeof(wchar_t));
        // Writers store the terminating zero, and some more than one.
        while (!data.empty() && data.back() == L'\0')
            data.pop_back();
        return Utf8Text(data);
    }
    throw ERegistryException(Quoted(name) + " cannot be read: it keeps changing");
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!m_state->Key.IsOpen())
        throw ERegistryException("No registry key is open");
    const std::wstring data = WideText(value);
    const DWORD size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegSetValueExW(m_state->Key.Get(), WideText(name).c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(data.c_str()), size);
    if (status != ERROR_SUCCESS)
        throw ERegistryException(Quoted(name) + " cannot be written in " + Quoted(m_state->Path) + ": "
                                 + SystemErrorText(status));
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!m_state->Key.IsOpen())
        throw ERegistryException("No registry key is open");
    const LSTATUS status = ::RegDeleteValueW(m_state->Key.Get(), WideText(name).c_str());
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        throw ERegistryException(Quoted(name) + " cannot be deleted from " + Quoted(m_state->Path) + ": "
                                 + SystemErrorText(status));
    return true;
}

bool TRegistry::ValueExists(const std::string& name)
{
    if (!m_state->Key.IsOpen())
        throw ERegistryException("No registry key is open");
    const LSTATUS status = ::RegQueryValueExW(m_state->Key.Get(), WideText(name).c_str(), nullptr, nullptr,
                                              nullptr, nullptr);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

const std::string& TRegistry::LastError() const
{
    return m_state->LastError;
}
