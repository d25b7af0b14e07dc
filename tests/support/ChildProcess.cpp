/*
 * Starts child programs, feeds and captures their standard streams, and collects their exit
 * status. Spawn and the TChildProcess constructor both go through SpawnIn, which turns a
 * ChildStreams into posix_spawn file actions. TChildProcess then alternates between polling its
 * pipes and checking for the child's end in Read, and Finish repeats that until the end or the
 * limit. m_ended records that the child has been waited for; after that its pid is not signalled
 * and its pipes are closed.
 */
#include "support/ChildProcess.h"

#include "support/FileText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

Pipe::Pipe()
{
    int fds[2];
    // Close-on-exec keeps these descriptors out of other children, where a stray write end would
    // hold off end of file. The copy dup2 makes in the intended child does not carry the flag.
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
    // The -1 marks the end as closed, so a second call or the destructor does not close a number
    // that may since have been reused.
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
    // Leaving -1 behind makes the destructor skip this end, as the caller now owns it.
    return std::exchange(Read, -1);
}

int Pipe::TakeWrite()
{
    return std::exchange(Write, -1);
}

namespace {

// Spawn with an environment and a working folder of the caller's choosing.
pid_t SpawnIn(const std::vector<std::string>& args, const ChildStreams& streams, char* const* envp,
              const std::string& directory)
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
    if (streams.StderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.StderrFd, STDERR_FILENO);
    else if (!streams.StderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.StderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // After the opens, so that relative file names are ours.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // The pointers borrow the strings in args, which outlive the posix_spawn call; the array must
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, hence strerror(rc). The
    // actions are destroyed before the check so that the throwing path releases them too.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// This process's environment with changes; an empty value removes the
// variable.
std::vector<std::string> ChangedEnvironment(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> result;
    // Entries named in changes are dropped here and the non-empty ones appended below, so a name
    // is not left with two values. With HOME=/a inherited, the change {HOME, /b} leaves only
    // HOME=/b, and {HOME, ""} leaves no HOME.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == name; }))
            result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            result.push_back(name + "=" + value);
    return result;
}

} // namespace

pid_t Spawn(const std::vector<std::string>& args, const ChildStreams& streams)
{
    return SpawnIn(args, streams, environ, {});
}

pid_t ForkRunning(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // An exception must not unwind into the child's copy of the test runner. _exit skips
        // atexit handlers and the flushing of stdio buffers copied from the parent, which would
        // otherwise be written twice.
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
        // The time left is worked out anew on each pass, so slow output cannot stretch the total
        // wait. It is tested before poll, which would take a negative timeout as no limit.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        // A read may go past the line break: "ready\nmore" arriving at once is returned whole.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

TChildProcess::TChildProcess(const std::vector<std::string>& args, const TRunOptions& options)
    : m_outFile(options.StdoutFile), m_errFile(options.StderrFile), m_limit(options.Limit)
{
    // Must live until SpawnIn returns, since envp points into these strings.
    const std::vector<std::string> environment = ChangedEnvironment(options.Environment);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // If SpawnIn throws, these close both pipes. On success the read ends are taken below and our
    // write ends close on return, without which the reads would never reach end of file.
    Pipe out, err;
    m_pid = SpawnIn(args,
                    {.StdinFile = options.StdinFile,
                     .StdoutFd = m_outFile.empty() ? out.Write : -1,
                     .StdoutFile = m_outFile,
                     .StderrFd = m_errFile.empty() ? err.Write : -1,
                     .StderrFile = m_errFile},
                    envp.data(), options.WorkingDirectory);
    if (m_outFile.empty())
        m_outFd = out.TakeRead();
    if (m_errFile.empty())
        m_errFd = err.TakeRead();
}

// The source is left with no pid, no descriptors and m_ended set, so its destructor neither kills
// the child nor closes the pipes.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status), m_maxRssKb(other.m_maxRssKb),
      m_ended(std::exchange(other.m_ended, true)),
      m_outFd(std::exchange(other.m_outFd, -1)), m_errFd(std::exchange(other.m_errFd, -1)),
      m_out(std::move(other.m_out)), m_err(std::move(other.m_err)), m_outFile(std::move(other.m_outFile)),
      m_errFile(std::move(other.m_errFile)), m_limit(other.m_limit)
{
}

TChildProcess::~TChildProcess()
{
    // Once the child has been reaped, the system may give its pid to another process, so it must
    // not be signalled. Reaping after the kill leaves no zombie.
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        Reap(m_pid);
    }
    CloseStreams();
}

void TChildProcess::Signal(int signal) const
{
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, signal);
}

void TChildProcess::ReadFrom(int& fd, std::string& text)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        // End of file or a real error retires the descriptor; an interrupted read leaves it open
        // for the next poll.
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

// What is left in the pipes, without waiting for them to end.
void TChildProcess::Drain()
{
    for (;;) {
        pollfd p[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
        // A zero timeout returns at once when nothing is ready, and also when both descriptors are
        // -1, which ends the loop.
        if (::poll(p, 2, 0) <= 0)
            return;
        if (p[0].revents)
            ReadFrom(m_outFd, m_out);
        if (p[1].revents)
            ReadFrom(m_errFd, m_err);
    }
}

void TChildProcess::CloseStreams()
{
    for (int* fd : {&m_outFd, &m_errFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool TChildProcess::Read(std::chrono::milliseconds timeout)
{
    if (m_ended)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A negative descriptor is skipped by poll; with both closed it waits
        // out its time, and the wait for the program's end below decides.
        pollfd p[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at 0 because poll waits forever on a negative timeout.
        long long step = std::max<long long>(left.count(), 0);
        // With both streams closed no output can wake poll, so it sleeps at most 10 ms between
        // checks for the child's end.
        if (m_outFd < 0 && m_errFd < 0)
            step = std::min<long long>(step, 10);
        const int ready = ::poll(p, 2, static_cast<int>(step));
        if (ready > 0) {
            if (p[0].revents)
                ReadFrom(m_outFd, m_out);
            if (p[1].revents)
                ReadFrom(m_errFd, m_err);
        }
        int status = 0;
        struct rusage usage {};
        // WNOHANG gives 0 while the child runs; wait4 is used because it also reports the child's
        // resource usage.
        const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
        // An error other than EINTR means there is no child left to wait for, so it counts as
        // ended with status -1.
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_status = done == m_pid ? ExitStatus(status) : -1;
            if (done == m_pid)
                m_maxRssKb = usage.ru_maxrss;
            m_ended = true;
            // Picks up output written between the poll above and the child's end, so it must come
            // before CloseStreams.
            Drain();
            CloseStreams();
            return false;
        }
        // True covers both activity on a stream and a timeout; the caller learns which from Out
        // and Err.
        if (ready > 0 || std::chrono::steady_clock::now() >= deadline)
            return true;
    }
}

TResult TChildProcess::Finish()
{
    // The limit counts from this call, not from the program's start.
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    // Steps of 100 ms let the deadline be checked even while the program is silent.
    while (Read(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < deadline) {
    }
    if (!m_ended) {
        ::kill(m_pid, SIGKILL);
        // Waits for the killed child first, so that Drain sees the last of its output.
        Reap(m_pid);
        m_ended = true;
        Drain();
        CloseStreams();
        m_status = -1;
    }
    // Read only after the program's end, when the file holds what it wrote; no pipe was captured
    // for this stream.
    if (!m_outFile.empty())
        m_out = ReadFileOrEmpty(m_outFile);
    if (!m_errFile.empty())
        m_err = ReadFileOrEmpty(m_errFile);
    return {m_status, m_out, m_err, m_maxRssKb};
}

TResult RunChild(const std::vector<std::string>& args, const TRunOptions& options)
{
    return TChildProcess(args, options).Finish();
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* errorText)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    try {
        // Default options apply: stdin is /dev/null and the program is killed after 120 seconds,
        // which also yields -1.
        const TResult result = RunChild(args);
        if (errorText)
            *errorText = result.Err;
        return result.Status;
    } catch (const std::runtime_error& e) {
        // When the program cannot be started, the reason takes the place of its standard error.
        if (errorText)
            *errorText = e.what();
        return -1;
    }
}
