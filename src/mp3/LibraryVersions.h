#pragma once

#include <string>

// The versions of the outside libraries a program runs with, as they report
// themselves at run time: the library loaded, not the headers the program
// was built against.
namespace LibraryVersions {

// Qt's qVersion(), e.g. "6.4.2".
std::string Qt();

// TTlsContext::LibraryVersion(), e.g. "OpenSSL 3.0.11 19 Sep 2023".
std::string OpenSsl();

// The MP3 engine behind the encoder library, which is loaded the way the MP3
// job loads it (TDynamicLibrary::Load of encoderName): the engine's own
// version text when the library's dependencies export get_lame_version(),
// else "major.minor" from the library's beVersion record. "not found (<the
// loader's reason>)" when the library cannot be loaded, "unknown" when it
// tells neither.
std::string Lame(const std::string& encoderName = "VANTENC.DLL");

} // namespace LibraryVersions
