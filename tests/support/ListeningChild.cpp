#include "support/ListeningChild.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "support/ChildProcess.h"

struct ListeningChild::TNative {
    pid_t Pid = -1;
    int Stdin = -1;
};

ListeningChild::ListeningChild() : m_native(std::make_unique<TNative>()) {}

ListeningChild::~ListeningChild()
{
    Stop();
}

void ListeningChild::Start(const std::vector<std::string>& args, const std::string& failure)
{
    Pipe in;
    Pipe out;
    m_native->Pid = Spawn(args, {.StdinFd = in.Read, .StdoutFd = out.Write});
    in.CloseRead();
    out.CloseWrite();
    m_native->Stdin = in.TakeWrite();

    const std::string line = ReadFirstLine(out.Read, std::chrono::seconds(30));
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        Stop();
        throw std::runtime_error(failure);
    }
}

void ListeningChild::Stop()
{
    if (m_native->Pid > 0) {
        kill(m_native->Pid, SIGTERM);
        Reap(m_native->Pid);
        m_native->Pid = -1;
    }
    if (m_native->Stdin >= 0)
        close(m_native->Stdin);
    m_native->Stdin = -1;
}
