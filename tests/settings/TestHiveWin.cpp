#include "TestHive.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

namespace {

std::string Text(const std::wstring& data)
{
    std::wstring text = data;
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return Utf8Text(text);
}

bool IsString(TRegDataType type)
{
    return type == TRegDataType::String || type == TRegDataType::ExpandString;
}

void RemoveKeys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
        ::RegDeleteTreeW(HKEY_CURRENT_USER, WideText(key).c_str());
}

} // namespace

struct TTestHive::TPlace {
    std::vector<std::string> OwnKeys;
};

TTestHive::TTestHive(std::vector<std::string> ownKeys) : m_place(std::make_unique<TPlace>(TPlace{std::move(ownKeys)}))
{
    RemoveKeys(m_place->OwnKeys);
}

TTestHive::~TTestHive()
{
    RemoveKeys(m_place->OwnKeys);
}

std::optional<std::vector<TRegValue>> TTestHive::Values(const std::string& key) const
{
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, WideText(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<TRegValue> values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384] = {};
        DWORD nameLength = 16384;
        DWORD type = REG_NONE;
        std::string data(65536, '\0');
        DWORD size = static_cast<DWORD>(data.size());
        if (::RegEnumValueW(handle, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                            &size)
            != ERROR_SUCCESS)
            break;
        data.resize(size);
        TRegValue value {Utf8Text(std::wstring(name, nameLength)), static_cast<TRegDataType>(type), data};
        if (IsString(value.Type))
            value.Data = Text(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t)));
        values.push_back(value);
    }
    ::RegCloseKey(handle);
    return values;
}

std::optional<TRegValue> TTestHive::Find(const std::string& key, const std::string& name) const
{
    const std::optional<std::vector<TRegValue>> values = Values(key);
    if (!values)
        return std::nullopt;
    for (const TRegValue& value : *values) {
        if (::CompareStringOrdinal(WideText(value.Name).c_str(), -1, WideText(name).c_str(), -1, TRUE) == CSTR_EQUAL)
            return value;
    }
    return std::nullopt;
}

void TTestHive::Set(const std::string& key, const std::string& name, TRegDataType type, const std::string& data) const
{
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, WideText(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                          nullptr)
        != ERROR_SUCCESS)
        return;
    std::string bytes = data;
    if (IsString(type)) {
        const std::wstring wide = WideText(data) + L'\0';
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    }
    ::RegSetValueExW(handle, WideText(name).c_str(), 0, static_cast<DWORD>(type),
                     reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    ::RegCloseKey(handle);
}
