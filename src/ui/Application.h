#pragma once

#include <functional>
#include <memory>

// The application of a window program, set up the way the mailer runs, and
// the event loop of its main thread: Qt's on Linux, the Win32 message loop
// on Windows. The run ends when the program says so (Quit), not when the
// last window closes: an error box left open on a server must not keep the
// program alive. One object per program, on the main thread.
//
// Where no window can be shown the program ends at once with the exit
// status given, after a line of the toolkit's reason and the journal's
// "error" line "The program could not start." (not a crash). On Linux that
// is when no Qt platform can start at all: on a server without a display
// it runs on Qt's offscreen platform instead (an explicit QT_QPA_PLATFORM
// is the user's choice). On Windows a desktop is always there to make
// windows on, also for a service; only under Wine without a display (no X
// server) is none, and the program ends there with that status (its reason
// is a line of kind "windows").
class TApplication {
public:
    // argc and argv are the program's own; Qt keeps argc by reference, so it
    // must outlive the object. startUpFailure: the exit status when no
    // window can be shown.
    TApplication(int& argc, char** argv, int startUpFailure);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Runs the event loop until Quit. On Windows it gives the keys of a
    // dialog (Tab, Enter, Esc, the arrows) to the dialog's window when its
    // top-level window is a dialog or has the extended style
    // WS_EX_CONTROLPARENT (IsDialogMessage).
    void Exec();
    // Ends the event loop; from the main thread's event handlers. A modal
    // loop running then (a box, a dialog) ends first.
    static void Quit();

    // Runs free on the main thread once control is back in its event loop
    // (a modal loop's included): the way a window that closed itself is
    // freed while its caller may still read it. On Linux beside Qt's own
    // deleteLater().
    static void FreeLater(std::function<void()> free);
    // Runs now what is waiting to be freed (FreeLater, and on Linux Qt's
    // deleteLater()), for a program that ends without going back to its
    // loop. Main thread.
    static void FreeClosedWindows();

private:
    // The toolkit's side: on Linux the QApplication.
    struct TState;
    std::unique_ptr<TState> m_state;
};
