#pragma once

#include <string>

// The computer's name, at most 31 characters (a longer host name is cut).
// On Windows the NetBIOS name in the ANSI code page's bytes, which the
// password scramble's key is made of (not UTF-8). false, name untouched,
// when the system cannot tell it.
bool GetComputerName(std::string& name);

// The local host name as the network layer reports it (up to 259
// characters; on Windows the DNS host name, in UTF-8). false with error set
// to the errno value on failure.
bool GetLocalHostName(std::string& name, int& error);
