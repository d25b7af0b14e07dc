#pragma once

#include <string>
#include <vector>

// Linux programs a test needs beside itself (the Python peers, their
// checkers, the openssl command): on Linux its own children; in a test
// program under Wine, which can neither start nor read a Linux program, the
// peer host's (PeerHost.h).

// Runs args (args[0] a path; PATH is not searched) to its end and returns
// its stdout. Throws std::runtime_error naming args[1] (the script) with
// what it wrote, unless it exits 0.
std::string RunLinuxCommand(const std::vector<std::string>& args);
