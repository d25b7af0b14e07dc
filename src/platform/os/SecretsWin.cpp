#include "platform/os/Secrets.h"

#include "platform/os/WinApi.h"

namespace {

// WerSetFlags is looked up rather than linked: not every kernel32 has it.
using TWerSetFlags = HRESULT(WINAPI*)(DWORD);
constexpr DWORD WerNoHeap = 1; // WER_FAULT_REPORTING_FLAG_NOHEAP

} // namespace

// Windows has no "not dumpable" switch for the process itself. What writes
// a dump of a crashed program is Windows Error Reporting: with
// SEM_NOGPFAULTERRORBOX a crash ends the process without handing it to the
// reporting dialog, and WER_FAULT_REPORTING_FLAG_NOHEAP keeps the heap,
// where the password lives, out of any report still made. Both last for
// this process only. WerAddExcludedApplication is not used: it writes a
// lasting entry into the user's registry that would silence the reports of
// every later run, crashes included that hold no secret.
bool ForbidCoreDumps()
{
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "WerSetFlags") : nullptr;
    if (found == nullptr)
        return true;
    const auto setFlags = reinterpret_cast<TWerSetFlags>(reinterpret_cast<void*>(found));
    return SUCCEEDED(setFlags(WerNoHeap));
}

void WipeText(std::string& text) noexcept
{
    // SecureZeroMemory is never dropped as a dead store.
    if (!text.empty())
        ::SecureZeroMemory(text.data(), text.size());
    text.clear();
}
