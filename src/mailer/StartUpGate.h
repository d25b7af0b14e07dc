#pragma once

#include <optional>

// What vlmail settles before it makes its window or touches a display: its
// command line, and whether the registry store can be read at all.
namespace StartUpGate {

// nullopt when the run goes on. Otherwise the exit status to end with at
// once, nothing sent and nothing written:
//   0   --help, -h or --version answered on standard output (ShowAnswer:
//       on Windows the starting console or a message box when there is none)
//   64  any other argument (the mailer takes none): one journal error line
//       (ShowRefusal)
//   1   a store that cannot be read or parsed: one journal error line naming
//       the file and, for a parse fault, the line (as vlreg names them)
std::optional<int> Check(int argc, const char* const* argv);

} // namespace StartUpGate
