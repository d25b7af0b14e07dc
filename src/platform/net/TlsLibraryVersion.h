#pragma once

#include <string>

// The TLS library loaded at run time as it names itself, e.g. "OpenSSL
// 3.0.11 19 Sep 2023" (not the headers the program was built against).
// A unit of its own so that a program asking only this needs libcrypto, not
// libssl.
std::string TlsLibraryVersion();
