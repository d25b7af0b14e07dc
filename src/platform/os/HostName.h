#pragma once

#include <string>

// The computer's name, at most 31 characters (a longer host name is cut).
// false, name untouched, when the system cannot tell it.
bool GetComputerName(std::string& name);

// The local host name as the network layer reports it (up to 259
// characters). false with error set to the errno value on failure.
bool GetLocalHostName(std::string& name, int& error);
