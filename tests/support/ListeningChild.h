#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A helper server run as a child process: it prints the port it listens on
// as the first line of its stdout, and quits when its stdin (a pipe held
// here) closes or on SIGTERM. Stop, or the destructor, ends and reaps it.
class ListeningChild {
public:
    ListeningChild() = default;
    ~ListeningChild();
    ListeningChild(const ListeningChild&) = delete;
    ListeningChild& operator=(const ListeningChild&) = delete;

    // Starts args (args[0] a path) and waits up to 30 s for the port. Throws
    // std::runtime_error with failure when no port comes, or with the reason
    // when it cannot start.
    void Start(const std::vector<std::string>& args, const std::string& failure);
    void Stop();

    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};
