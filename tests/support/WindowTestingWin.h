#pragma once

// For the test programs of the Win32 windows (Windows only).

#include "platform/os/WinApi.h"

#include <string>

// HKEY_CURRENT_USER of this process is a scratch key while the object
// lives, removed afterwards: the code under test reads and writes its keys
// as ever, and the other programs in the prefix see nothing of it.
class TScratchHive {
public:
    TScratchHive()
    {
        m_name = L"Software\\VlmailTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-"
                 + std::to_wstring(GetTickCount64());
        if (RegCreateKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                            nullptr)
            == ERROR_SUCCESS)
            m_redirected = RegOverridePredefKey(HKEY_CURRENT_USER, m_key) == ERROR_SUCCESS;
    }
    ~TScratchHive()
    {
        if (m_redirected)
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_key != nullptr) {
            RegCloseKey(m_key);
            RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
        }
    }
    TScratchHive(const TScratchHive&) = delete;
    TScratchHive& operator=(const TScratchHive&) = delete;

    // false when the hive could not be redirected: the test must not run.
    bool Redirected() const { return m_redirected; }

private:
    std::wstring m_name;
    HKEY m_key = nullptr;
    bool m_redirected = false;
};
