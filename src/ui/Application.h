#pragma once

#include <memory>

class QApplication;

// The Qt application of a window program, set up the way the mailer runs:
// on a server without a display it runs on Qt's offscreen platform, and a
// platform that cannot start at all ends the program with the given exit
// status (not a crash). The run ends when the program says so (Quit), not
// when the last window closes: an error box left open on a server must not
// keep the program alive. One object per program, on the main thread.
class TApplication {
public:
    // argc and argv are the program's own; Qt keeps argc by reference, so it
    // must outlive the object. startUpFailure: the exit status when no
    // platform can start.
    TApplication(int& argc, char** argv, int startUpFailure);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Runs the event loop until Quit.
    void Exec();
    // Ends the event loop; from the main thread's event handlers.
    static void Quit();

private:
    std::unique_ptr<QApplication> m_app;
};
