#include "support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

Pipe::Pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    Read = fds[0];
    Write = fds[1];
}

Pipe::~Pipe()
{
    CloseRead();
    CloseWrite();
}

void Pipe::CloseRead()
{
    if (Read >= 0)
        close(Read);
    Read = -1;
}

void Pipe::CloseWrite()
{
    if (Write >= 0)
        close(Write);
    Write = -1;
}

int Pipe::TakeRead()
{
    return std::exchange(Read, -1);
}

int Pipe::TakeWrite()
{
    return std::exchange(Write, -1);
}

pid_t Spawn(const std::vector<std::string>& args, const ChildStreams& streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.StdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.StdinFd, STDIN_FILENO);
    else if (!streams.StdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.StdinFile.c_str(), O_RDONLY, 0);
    if (streams.StdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.StdoutFd, STDOUT_FILENO);
    else if (!streams.StdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.StdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!streams.StderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.StderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

pid_t ForkRunning(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    return pid;
}

int Reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int ExitStatus(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}
