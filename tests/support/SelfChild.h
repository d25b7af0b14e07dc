#pragma once

#include <string>

// Windows tests that need a second process start their own program again,
// running one disabled test of it as the child's body (Windows cannot fork).
// The child learns its argument from ChildArgument(). Windows only.

// The argument the parent gave; empty when this process is no such child.
std::string ChildArgument();

// A child running test (e.g. "FileLockChild.DISABLED_HoldsTheLock") of this
// program with argument. The destructor waits for it to end.
class TSelfChild {
public:
    TSelfChild(const std::string& test, const std::string& argument);
    ~TSelfChild();
    TSelfChild(const TSelfChild&) = delete;
    TSelfChild& operator=(const TSelfChild&) = delete;

    bool Started() const { return m_process != nullptr; }
    // Waits for the end; the exit status (0: the child's test passed), or -1
    // when it could not be started or did not end within the limit.
    int Wait(unsigned milliseconds = 60000);

private:
    void* m_process = nullptr;
};

// A named event shared by parent and child ("Local\" + name), made when
// missing. Set, or waited for.
class TSharedEvent {
public:
    explicit TSharedEvent(const std::string& name);
    ~TSharedEvent();
    TSharedEvent(const TSharedEvent&) = delete;
    TSharedEvent& operator=(const TSharedEvent&) = delete;

    void Set();
    // true when set within the limit.
    bool Wait(unsigned milliseconds = 60000);

private:
    void* m_event = nullptr;
};

// A name no other test run uses at the same time: prefix + this process's
// number + a counter.
std::string UniqueName(const std::string& prefix);
