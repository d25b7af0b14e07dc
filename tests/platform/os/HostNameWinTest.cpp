#include "platform/os/HostName.h"

#include <gtest/gtest.h>

#include "platform/os/WinApi.h"

// The computer name is the ANSI API's bytes (the password scramble's key);
// the local host name is the DNS host name, which may be longer.
TEST(HostNameWin, ReportsTheSystemsNames)
{
    char ansi[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof ansi;
    ASSERT_TRUE(GetComputerNameA(ansi, &size));
    std::string computer = "unchanged";
    ASSERT_TRUE(GetComputerName(computer));
    EXPECT_EQ(computer, std::string(ansi, size).substr(0, 31));
    EXPECT_FALSE(computer.empty());

    wchar_t dns[260] = {};
    DWORD length = 260;
    ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, dns, &length));
    std::string local;
    int error = -1;
    ASSERT_TRUE(GetLocalHostName(local, error));
    ASSERT_EQ(local.size(), length) << "an ASCII host name here: " << local;
    for (DWORD i = 0; i < length; ++i)
        EXPECT_EQ(static_cast<wchar_t>(static_cast<unsigned char>(local[i])), dns[i]) << i;
}
