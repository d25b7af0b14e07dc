#include "support/MailerHarness.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "ui/Journal.h"
#include "mailer/SndMail.h"
#include "ui/ErrorBox.h"
#include "platform/registry/Registry.h"
#include "settings/RegSetup.h"
#include "support/AudioFixtures.h"

namespace {

void EnsureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "mailer-tests";
    static char* argv[] = {name, nullptr};
    // Lives for the whole test program.
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

void WriteValue(const std::string& key, const std::string& name, const std::string& value)
{
    TRegistry registry;
    if (!registry.OpenKey(key, true))
        throw std::runtime_error("cannot open " + key);
    registry.WriteString(name, value);
}

const std::string ProductKey = "Software\\Brenvik\\Vantline\\Settings\\";

} // namespace

MailerHarness::MailerHarness(double scale)
    : Source(scale)
{
    EnsureApplication();
    setenv("VANTLINE_REGISTRY", Dir.File("registry.reg").c_str(), 1);
    TTimerSource::SetCurrent(&Source);
    SetJournalHook([this](const std::string& kind, const std::string& text) {
        if (kind == "status") {
            Statuses.push_back(text);
            if (OnStatus)
                OnStatus(text);
        } else if (kind == "error") {
            Errors.push_back(text);
        } else if (kind == "warning") {
            Warnings.push_back(text);
        }
    });
    SetExceptionBoxHook([this](const std::string& text) {
        Boxes.push_back(text);
        if (OnBox)
            OnBox(text);
    });
}

MailerHarness::~MailerHarness()
{
    SetExceptionBoxHook({});
    SetJournalHook({});
    TTimerSource::SetCurrent(nullptr);
}

void MailerHarness::SetMailValue(const std::string& name, const std::string& value)
{
    WriteValue(TSndMail::MailKey, name, value);
}

void MailerHarness::SetProductValue(const std::string& name, const std::string& value)
{
    WriteValue(ProductKey, name, value);
}

std::string MailerHarness::ProductValue(const std::string& name)
{
    TRegistry registry;
    if (!registry.OpenKey(ProductKey, false) || !registry.ValueExists(name))
        return "<missing>";
    return registry.ReadString(name);
}

std::unique_ptr<TSndMail> MailerHarness::MakeWindow()
{
    auto window = std::make_unique<TSndMail>();
    SndMail = window.get();
    return window;
}

bool MailerHarness::RunUntilClosed(TSndMail& window, std::chrono::seconds timeout)
{
    bool closed = window.Closing();
    window.OnClose = [&closed] {
        closed = true;
        QCoreApplication::exit(0);
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    if (!closed) {
        if (!window.isVisible())
            window.show();
        QApplication::exec();
    }
    window.OnClose = nullptr;
    return closed;
}

std::vector<std::string> MailerHarness::StatusesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& status : Statuses)
        if (status.rfind(prefix, 0) == 0)
            found.push_back(status);
    return found;
}

SilentServer::SilentServer()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_fd, 16) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("silent server: cannot listen");
    m_port = ntohs(address.sin_port);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

SilentServer::~SilentServer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int SilentServer::TakeConnections()
{
    int count = 0;
    for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0; ++count)
        ::close(fd);
    return count;
}

bool SilentServer::WaitForConnection(std::chrono::milliseconds timeout) const
{
    // A listening socket is readable while a connection waits to be accepted.
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

bool ExtractAttachment(const std::string& eml, const std::string& path)
{
    static const char* script =
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "parts = [p for p in m.walk() if p.get_filename()]\n"
        "if not parts: sys.exit(1)\n"
        "open(sys.argv[2], 'wb').write(parts[0].get_payload(decode=True))\n";
    return RunProgram("/usr/bin/python3", {"-c", script, eml, path}) == 0;
}

void WriteTestWave(const std::string& path, double seconds, uint32_t rate)
{
    // A wobbling tone with some noise, so the encoder has real work to do.
    uint32_t noise = 12345;
    AudioFixtures::WriteWav(path, rate, 1, 16, seconds, [&noise](double t) {
        noise = noise * 1103515245 + 12345;
        const double value = 8000 * std::sin(2 * M_PI * (440 + 200 * std::sin(2 * M_PI * 3 * t)) * t)
                             + static_cast<double>((noise >> 16) % 2000) - 1000;
        return value / 32767;
    });
}

long long FileSize(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

void ExpectOnlyJournalLines(const std::string& journal)
{
    std::size_t start = 0;
    while (start < journal.size()) {
        std::size_t end = journal.find('\n', start);
        if (end == std::string::npos)
            end = journal.size();
        const std::string line = journal.substr(start, end - start);
        EXPECT_EQ(line.rfind("vlmail: ", 0), 0u) << line;
        start = end + 1;
    }
}
