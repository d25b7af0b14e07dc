#include "platform/os/Secrets.h"

#include <gtest/gtest.h>

#include "platform/os/WinApi.h"

// A crash hands the process to no error-reporting dialog, and any report
// still made leaves the heap out.
TEST(SecretsWin, ForbidCoreDumpsKeepsCrashReportsFromTheHeap)
{
    ASSERT_TRUE(ForbidCoreDumps());
    EXPECT_NE(GetErrorMode() & SEM_NOGPFAULTERRORBOX, 0u);
    using TWerGetFlags = HRESULT(WINAPI*)(HANDLE, PDWORD);
    const auto getFlags = reinterpret_cast<TWerGetFlags>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WerGetFlags")));
    if (getFlags == nullptr)
        GTEST_SKIP() << "this system has no error reporting flags";
    DWORD flags = 0;
    if (FAILED(getFlags(GetCurrentProcess(), &flags)))
        GTEST_SKIP() << "this system does not report its error reporting flags";
    EXPECT_NE(flags & 1u, 0u) << "WER_FAULT_REPORTING_FLAG_NOHEAP";
}
