#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Helper processes for the tests: the Python peers and our own programs.

// Both ends of a close-on-exec pipe; the destructor closes what is still open.
// Throws std::runtime_error when the pipe cannot be made.
struct Pipe {
    int Read = -1;
    int Write = -1;
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead();
    void CloseWrite();
    // Hands the read (write) end to the caller, who then closes it.
    int TakeRead();
    int TakeWrite();
};

// Where a child's standard streams come from and go to: a descriptor of ours
// (made its stdin/stdout), else a file the child opens, else ours inherited.
struct ChildStreams {
    int StdinFd = -1;
    std::string StdinFile{}; // opened read-only, e.g. "/dev/null"
    int StdoutFd = -1;
    std::string StdoutFile{}; // created or truncated, mode 0600
    int StderrFd = -1;
    std::string StderrFile{}; // created or truncated, mode 0600
};

// Starts args[0] (a path; PATH is not searched) with args as its argv and
// this process's environment. Throws std::runtime_error when it cannot start
// (a missing program, a file that cannot be opened).
pid_t Spawn(const std::vector<std::string>& args, const ChildStreams& streams = {});

// Forks a child of this test program that runs body and ends with status 0,
// or 1 when body throws. Throws std::runtime_error when fork fails.
pid_t ForkRunning(const std::function<void()>& body);

// Waits for pid to end, through EINTR; returns its wait status, or -1 (which
// reads as neither exited nor signalled) when there is no such child.
int Reap(pid_t pid);

// The exit status in a wait status; -1 when a signal ended the child.
int ExitStatus(int waitStatus);

// Reads fd until its first line break, its end or timeout; returns what came.
std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout);

// A program run to its end: its exit status (-1: ended by a signal) and
// what it wrote to stdout and stderr.
struct TResult {
    int Status = -1;
    std::string Out;
    std::string Err;
    // The program's peak resident memory in KiB (its own, not its
    // children's); -1 when it was killed by Finish or not reaped here.
    long MaxRssKb = -1;
};

// How a program is run, beyond its arguments.
struct TRunOptions {
    // Changes to this process's environment; an empty value removes the
    // variable.
    std::vector<std::pair<std::string, std::string>> Environment{};
    std::string WorkingDirectory{}; // "": ours
    std::string StdinFile = "/dev/null";
    // "": captured on a pipe. Else the stream goes to this file (a program
    // that treats a file on its stdout unlike a pipe), read back at the end.
    std::string StdoutFile{};
    std::string StderrFile{};
    // How long Finish() and RunChild() wait before they kill the program.
    std::chrono::milliseconds Limit = std::chrono::seconds(120);
};

// A program run as a child (args[0] a path, as for Spawn), its stdout and
// stderr captured on pipes as they come. It may be read and signalled while it
// runs; one still running when this is destroyed is killed.
class TChildProcess {
public:
    explicit TChildProcess(const std::vector<std::string>& args, const TRunOptions& options = {});
    ~TChildProcess();
    TChildProcess(TChildProcess&& other) noexcept;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    TChildProcess& operator=(TChildProcess&&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const;
    // Waits up to timeout for output or the program's end and takes what
    // came; false once the program has ended and its output is read. A
    // program that has ended is not waited for on pipes a child of its own
    // still holds.
    bool Read(std::chrono::milliseconds timeout);
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }
    // Reads to the end; a program still running after the options' Limit is
    // killed and its status is -1.
    TResult Finish();

private:
    void ReadFrom(int& fd, std::string& text);
    void Drain();
    void CloseStreams();

    pid_t m_pid = -1;
    int m_status = -1;
    long m_maxRssKb = -1;
    bool m_ended = false;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::string m_outFile;
    std::string m_errFile;
    std::chrono::milliseconds m_limit;
};

// Runs args to its end (see TChildProcess::Finish).
TResult RunChild(const std::vector<std::string>& args, const TRunOptions& options = {});

// Runs program with this process's environment; its exit code, or -1 when it
// could not be run. Standard error is returned in errorText when given.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string* errorText = nullptr);
