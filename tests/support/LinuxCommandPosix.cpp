#include "support/LinuxCommand.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

#include "support/ChildProcess.h"

std::string RunLinuxCommand(const std::vector<std::string>& args)
{
    Pipe out;
    const pid_t pid = Spawn(args, {.StdoutFd = out.Write});
    out.CloseWrite();
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out.Read, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    if (ExitStatus(Reap(pid)) != 0)
        throw std::runtime_error(args[1] + " failed:\n" + text);
    return text;
}
