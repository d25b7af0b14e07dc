// Compiled into every test program (vl_add_test), so that one run by hand
// behaves as under CTest: Qt on the offscreen platform unless the caller
// chose another. The folders come from support/BuildDirs.h.

#include <cstdlib>

namespace {

// Before main, and so before any test makes its QApplication.
const bool g_platformChosen = [] {
    return ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0) == 0;
}();

} // namespace
