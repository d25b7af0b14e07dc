#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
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
};
