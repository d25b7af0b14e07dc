#pragma once

#include <memory>
#include <string>
#include <vector>

// A helper server run as a child process: it prints the port it listens on
// as the first line of its stdout, and quits when its stdin (a pipe held
// here) closes or on SIGTERM. Stop, or the destructor, ends and reaps it.
// In a test program under Wine the peer host runs it (LinuxCommand.h), for
// as long as this object holds its connection to the host.
class ListeningChild {
public:
    ListeningChild();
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
    // The running child as this system holds it.
    struct TNative;
    std::unique_ptr<TNative> m_native;
    int m_port = 0;
};
