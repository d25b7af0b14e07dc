#include "platform/events/Wakeup.h"

#include "platform/events/MessageWindowWin.h"

#include <atomic>

namespace {

constexpr UINT WakeMessage = WM_APP;

} // namespace

// One message on its way at a time: Signal posts only when none is, and
// the wake clears the mark before it calls OnWake, so a Signal that comes
// during the call posts the next one. Nothing but the mark crosses threads.
struct TWakeup::TState {
    static void OnMessage(void* context, UINT message, WPARAM, LPARAM);

    std::function<void()> OnWake;
    std::atomic<bool> Pending{false};
    std::unique_ptr<TMessageWindow> Window;
};

TWakeup::TWakeup(std::function<void()> onWake) : m_state(std::make_unique<TState>())
{
    m_state->OnWake = std::move(onWake);
    m_state->Window = std::make_unique<TMessageWindow>(&TState::OnMessage, m_state.get());
}

TWakeup::~TWakeup() = default;

void TWakeup::Signal() const
{
    if (m_state->Pending.exchange(true))
        return;
    // A full queue: the next Signal tries again.
    if (!m_state->Window->Post(WakeMessage))
        m_state->Pending.store(false);
}

void TWakeup::TState::OnMessage(void* context, UINT message, WPARAM, LPARAM)
{
    if (message != WakeMessage)
        return;
    auto& state = *static_cast<TState*>(context);
    state.Pending.store(false);
    const std::function<void()> onWake = state.OnWake; // nothing of this object is touched after the call
    onWake();
}
