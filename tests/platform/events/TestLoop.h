#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The calling thread's event loop for tests, as the programs run it: Qt's
// on Linux (a QCoreApplication is made when there is none), the Win32
// message loop on Windows.
class TTestLoop {
public:
    TTestLoop();
    ~TTestLoop();
    TTestLoop(const TTestLoop&) = delete;
    TTestLoop& operator=(const TTestLoop&) = delete;

    // Runs the loop until done() holds or limit has passed; done() is asked
    // after every event and every few milliseconds. Returns done().
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs the loop for about that long.
    void RunFor(std::chrono::milliseconds time);

    // Runs a modal loop as the windows open one, until done() holds or
    // limit has passed: on Linux a nested QEventLoop, on Windows a message
    // box's (which needs a display). Returns done(); false as well when the
    // modal loop could not be started.
    bool RunModalUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    struct TState; // on Linux the QCoreApplication it made
    std::unique_ptr<TState> m_state;
};
