#include "util/PluginAsyncUpdate.h"

#include <juce_events/juce_events.h>

#include <utility>

PluginAsyncUpdate::PluginAsyncUpdate (std::function<void()> callback)
    : m_state (std::make_shared<State>())
{
    m_state->callback = std::move (callback);
}

PluginAsyncUpdate::~PluginAsyncUpdate()
{
    cancel();
}

void PluginAsyncUpdate::trigger()
{
    if (m_state->pending.exchange (true))
        return;

    // Without a message loop the message is dropped: a later trigger must post again.
    if (! juce::MessageManager::callAsync ([state = m_state] { deliver (*state); }))
        m_state->pending.store (false);
}

void PluginAsyncUpdate::handleNowIfNeeded()
{
    deliver (*m_state);
}

void PluginAsyncUpdate::cancel()
{
    const std::lock_guard<std::recursive_mutex> lock (m_state->mutex);
    m_state->callback = nullptr;
    m_state->pending.store (false);
}

void PluginAsyncUpdate::deliver (State& state)
{
    const std::lock_guard<std::recursive_mutex> lock (state.mutex);
    if (state.callback == nullptr || ! state.pending.exchange (false))
        return;

    // A copy: a cancel from within the callback must not destroy the function that runs.
    const auto callback = state.callback;
    callback();
}
