#include "platform/events/TestLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

} // namespace

struct TTestLoop::TState {
    std::unique_ptr<QCoreApplication> App; // when the test had none
};

TTestLoop::TTestLoop() : m_state(std::make_unique<TState>())
{
    if (QCoreApplication::instance() == nullptr)
        m_state->App = std::make_unique<QCoreApplication>(argc, argv);
}

TTestLoop::~TTestLoop() = default;

bool TTestLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QTimer poll; // so that the wait below ends now and then
    poll.start(2);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void TTestLoop::RunFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

bool TTestLoop::RunModalUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop modal;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            modal.quit();
    });
    poll.start(2);
    modal.exec();
    return done();
}
