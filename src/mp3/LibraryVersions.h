#pragma once

#include <string>

// The versions of the outside libraries the window programs (vlmail, vlmp3,
// vloauth) run with, as they report themselves at run time: the library
// loaded, not the headers the program was built against.
namespace LibraryVersions {

// The MP3 engine behind the encoder library, which is loaded the way the MP3
// job loads it (TDynamicLibrary::Load of encoderName): the engine's own
// version text when the library's dependencies export get_lame_version(),
// else "major.minor" from the library's beVersion record. "not found (<the
// loader's reason>)" when the library cannot be loaded, "unknown" when it
// tells neither.
std::string Lame(const std::string& encoderName = "VANTENC.DLL");

// One line each for the window toolkit (on Linux only: Windows' windows are
// the system's own, ToolkitVersionLine), OpenSSL and the MP3 engine, for
// --version: "Qt 6.4.2\nOpenSSL 3.0.11 19 Sep 2023\nLAME 3.100\n".
std::string Lines();

} // namespace LibraryVersions
