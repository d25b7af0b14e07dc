#include "support/SelfChild.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include <windows.h>

namespace {

constexpr const wchar_t* ArgumentVariable = L"VL_SELF_CHILD_ARGUMENT";

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

} // namespace

std::string ChildArgument()
{
    wchar_t buffer[4096] = {};
    const DWORD length = GetEnvironmentVariableW(ArgumentVariable, buffer, 4096);
    return length > 0 && length < 4096 ? Narrow(std::wstring(buffer, length)) : std::string();
}

TSelfChild::TSelfChild(const std::string& test, const std::string& argument)
{
    wchar_t program[MAX_PATH + 1] = {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0)
        return;
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_also_run_disabled_tests --gtest_filter="
        + Wide(test);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    // The child inherits the environment as it is at this moment.
    SetEnvironmentVariableW(ArgumentVariable, Wide(argument).c_str());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info {};
    const BOOL started =
        CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(ArgumentVariable, nullptr);
    if (!started)
        return;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
}

TSelfChild::~TSelfChild()
{
    if (m_process == nullptr)
        return;
    if (WaitForSingleObject(m_process, 60000) != WAIT_OBJECT_0)
        TerminateProcess(m_process, 99);
    CloseHandle(m_process);
}

int TSelfChild::Wait(unsigned milliseconds)
{
    if (m_process == nullptr || WaitForSingleObject(m_process, milliseconds) != WAIT_OBJECT_0)
        return -1;
    DWORD status = 0;
    GetExitCodeProcess(m_process, &status);
    return static_cast<int>(status);
}

TSharedEvent::TSharedEvent(const std::string& name)
    : m_event(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + Wide(name)).c_str()))
{
}

TSharedEvent::~TSharedEvent()
{
    if (m_event != nullptr)
        CloseHandle(m_event);
}

void TSharedEvent::Set()
{
    SetEvent(m_event);
}

bool TSharedEvent::Wait(unsigned milliseconds)
{
    return m_event != nullptr && WaitForSingleObject(m_event, milliseconds) == WAIT_OBJECT_0;
}

std::string UniqueName(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}
