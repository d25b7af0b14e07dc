#include "support/ListeningChild.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "support/ChildProcess.h"

ListeningChild::~ListeningChild()
{
    Stop();
}

void ListeningChild::Start(const std::vector<std::string>& args, const std::string& failure)
{
    Pipe in;
    Pipe out;
    m_pid = Spawn(args, {.StdinFd = in.Read, .StdoutFd = out.Write});
    in.CloseRead();
    out.CloseWrite();
    m_stdin = in.TakeWrite();

    const std::string line = ReadFirstLine(out.Read, std::chrono::seconds(30));
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        Stop();
        throw std::runtime_error(failure);
    }
}

void ListeningChild::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        Reap(m_pid);
        m_pid = -1;
    }
    if (m_stdin >= 0)
        close(m_stdin);
    m_stdin = -1;
}
