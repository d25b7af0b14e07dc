#pragma once

#include <string>

// Keeping a password out of places it could be read from later: a core
// dump of the process, and memory that held it once it is no longer needed.

// Marks the process as not dumpable (no core file, no ptrace attach by
// other processes of the same user). On Windows: no error-reporting dialog
// or dump at a crash, and no heap in a report still made (SecretsWin.cpp).
// Call once at start, before a secret is read. false when the system
// refused.
bool ForbidCoreDumps();

// Overwrites the bytes of text with zeros in a way the compiler keeps, then
// empties it. Copies made elsewhere (temporaries, reallocated buffers) are
// not reached.
void WipeText(std::string& text) noexcept;

// Wipes the given text when it goes out of scope.
class TWipeOnExit {
public:
    explicit TWipeOnExit(std::string& text) : m_text(text) {}
    ~TWipeOnExit() { WipeText(m_text); }
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
    std::string& m_text;
};
