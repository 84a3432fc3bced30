// The processor's bridge between the engine's parameters and the host's: engine changes pushed to
// the host parameters (at once, from the message thread's check or from the push thread), host
// changes applied to the engine, the host parameters brought in line after a binding or a
// restore, and the engine's ranges of the look-ahead parameters.

#include "processor/LoudnessAudioProcessor.h"

#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/LoudnessHostPushDeferral.h"
#include "util/PluginMessageThread.h"

#include <algorithm>
#include <cmath>
#include <shared_mutex>
#include <thread>
#include <utility>

using LoudnessHostPushDeferral::hostPushesDeferred;
using LoudnessHostPushDeferral::ScopedHostPushDeferral;

namespace
{
bool isBudgetFloat (int index) noexcept
{
    return (index >= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET && index <= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN)
           || (index >= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET && index <= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN);
}

bool isBudgetInt (int index) noexcept
{
    return index == PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS || index == PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS;
}

constexpr float limiterLookaheadCeilingMs = 40.0f;

// The processor whose engine change is being pushed to its host parameters on this thread: the
// host callbacks that push causes are echoes, not host edits.
thread_local const LoudnessAudioProcessor* pushingToHost = nullptr;

struct ScopedPushToHost
{
    explicit ScopedPushToHost (const LoudnessAudioProcessor& processor) noexcept : previous (pushingToHost)
    {
        pushingToHost = &processor;
    }

    ~ScopedPushToHost() { pushingToHost = previous; }

    const LoudnessAudioProcessor* previous;
};

// Set while a look-ahead range that a preparation or a new budget gave clamps the engine's value on
// this thread: the engine reacts to it as to any value, yet the host hears it as no edit, as
// nobody made it.
thread_local bool clampingToRange = false;
} // namespace

//==================================================================================================
void LoudnessAudioProcessor::runAsNoEdit (const std::function<void()>& changes)
{
    // The framework's VST3 wrapper sends a host parameter changed on its message thread as an
    // edit, and keeps one changed on any other thread for the output changes of the host's next
    // process call.
    if (wrapperType == wrapperType_VST3 && PluginMessageThread::isCurrent())
        std::thread (changes).join();
    else
        changes();
}

void LoudnessAudioProcessor::pushToHost (LoudnessDeferredReactions::Kind kind, int index)
{
    // Never undoable, as the change was not where it was made. The value is read under a share
    // of the binding; the host hears it after.
    float floatValue = 0.0f;
    int intValue = 0;
    bool boolValue = false;
    {
        const auto binding = shareBinding();
        const auto& store = getParams();

        switch (kind)
        {
            case LoudnessDeferredReactions::Kind::floatParameter: floatValue = store.getFloat (index); break;
            case LoudnessDeferredReactions::Kind::intParameter: intValue = store.getInt (index); break;
            case LoudnessDeferredReactions::Kind::boolParameter: boolValue = store.getBool (index); break;
        }
    }

    switch (kind)
    {
        case LoudnessDeferredReactions::Kind::floatParameter:
            floatParameterChanged (index, true, 0.0f, floatValue);
            break;
        case LoudnessDeferredReactions::Kind::intParameter:
            intParameterChanged (index, 0, intValue, true);
            break;
        case LoudnessDeferredReactions::Kind::boolParameter:
            boolParameterChanged (index, false, boolValue, true);
            break;
    }
}

bool LoudnessAudioProcessor::hostPushMustWait (bool internal) const noexcept
{
    // On the message thread a push reaches the VST3 host as an edit: right for what the user
    // changed there, never for a value the engine derived (the reactions to a preset chosen while
    // the host plays land here), which the push thread makes while it runs.
    // So are the values of a program the host asked for on its own thread, which this thread
    // loads for it.
    if (PluginMessageThread::isCurrent())
        return loadingHostProgram || (internal && hostPushThread.isRunning());

    return hostPushesDeferred;
}

bool LoudnessAudioProcessor::hostPushGoesNow (LoudnessDeferredReactions::Kind kind, int index, bool internal)
{
    if (hostPushMustWait (internal))
    {
        hostPushes.mark (kind, index);
        return false;
    }

    // A value nobody edited, for a parameter the host's lane sets again: the parameter keeps the
    // host's value (see LoudnessHostPushLanes). What the user edits still reaches the host.
    return ! (internal && hostLanes.isAutomated (kind, index));
}

void LoudnessAudioProcessor::runMessageThreadWork()
{
    loadPendingProgram();

    if (reloadPending.exchange (false))
    {
        const auto binding = shareBinding();
        engine->notifyParametersReloaded();
    }

    const auto work = editorWorkPending.exchange (0);

    if ((work & editorHeaderBit) != 0)
        postRefreshToEditors ((work & editorPageBit) != 0);

    for (int command = 0; command + editorCommandShift < 32; ++command)
        if ((work & (1u << (command + editorCommandShift))) != 0)
            postToEditors (command);
}

void LoudnessAudioProcessor::floatParameterChanged (int index, bool internal, float, float newValue)
{
    auto* parameter = getHostFloatParameter (index);

    if (parameter == nullptr)
        return;

    if (! hostPushGoesNow (LoudnessDeferredReactions::Kind::floatParameter, index, internal || clampingToRange))
        return;

    const float before = parameter->get();

    if (clampingToRange)
    {
        runAsNoEdit ([this, index, newValue]
                     {
                         const ScopedPushToHost push (*this);
                         setHostFloat (index, true, newValue);
                     });
    }
    else
    {
        const ScopedPushToHost push (*this);
        setHostFloat (index, internal, newValue);
    }

    if (parameter->get() != before && isBudgetFloat (index))
        updateLookaheadRanges();
}

void LoudnessAudioProcessor::intParameterChanged (int index, int, int newValue, bool internal)
{
    auto* parameter = getHostIntParameter (index);

    if (parameter == nullptr)
        return;

    if (! hostPushGoesNow (LoudnessDeferredReactions::Kind::intParameter, index, internal))
        return;

    const int before = parameter->get();
    {
        const ScopedPushToHost push (*this);
        setHostInt (index, newValue, internal);
    }

    if (parameter->get() != before && isBudgetInt (index))
        updateLookaheadRanges();
}

void LoudnessAudioProcessor::boolParameterChanged (int index, bool, bool newValue, bool internal)
{
    if (getHostBoolParameter (index) == nullptr)
        return;

    if (! hostPushGoesNow (LoudnessDeferredReactions::Kind::boolParameter, index, internal))
        return;

    const ScopedPushToHost push (*this);
    setHostBool (index, newValue, internal);
}

void LoudnessAudioProcessor::applyHostParameter (int hostIndex, float value)
{
    if (hostIndex < 0)
        return;

    // The engine stays while this holds a share of the binding: the audio thread only tries it.
    std::shared_lock<std::shared_mutex> binding (bindingLock, std::defer_lock);
    if (mayBeHostAudioThread() && ! binding.try_lock())
    {
        hostChangesPassedByRebinding.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const bool internal = isCurrentNoUndoSource();
    auto& store = getParams();
    // On the message thread the framework holds the parameter's listener lock while it tells us,
    // and the host's automation of the same parameter takes that lock on its audio thread: the
    // engine reacts once the lock is let go. After an undo or a restore that is treeValueApplied,
    // after a call of ours that asked for it (an editor's control) the end of that call, and after
    // the VST3 host's controller, which gives no call back, the message thread's next check.
    const bool afterListenerLock = PluginMessageThread::isCurrent()
                                   && (isApplyingFromTree() || PluginListenerLockDeferral::defer (reactionsAfterListenerLock)
                                       || wrapperType == wrapperType_VST3);
    const LoudnessDeferredReactions::Scope deferral (hostChangesMustDefer() || afterListenerLock);
    const ScopedHostPushDeferral deferHostPushes (hostChangesMustDefer());

    // The latency-deferred parameters change the engine's latency: the host may set them only
    // through the state tree (a restore, an undo step), never in passing while it plays.
    const bool fromHost = ! isApplyingFromTree();

    // The host's automation on its own thread while audio plays (on the message thread a change
    // may be the editor's): what its reactions push waits for the block, and the parameter counts
    // as automated by the host.
    const bool automation = fromHost && hostChangesMustDefer() && ! PluginMessageThread::isCurrent();

    if (automation)
        hostPushThread.holdWakes();

    const auto noteAutomation = [this, automation] (LoudnessDeferredReactions::Kind kind, int index)
    {
        if (automation)
            hostLanes.noteDelivery (kind, index);
    };

    if (const int f = hostToFloatIndex (hostIndex); f != -1)
    {
        if (fromHost && store.floatLatencyDeferred (f))
            return;

        noteAutomation (LoudnessDeferredReactions::Kind::floatParameter, f);

        if (auto* parameter = getHostFloatParameter (f))
            store.setFloatCompared (f, internal, nullptr, parameter->get());
    }
    else if (const int i = hostToIntIndex (hostIndex); i != -1)
    {
        if (fromHost && store.intLatencyDeferred (i))
            return;

        noteAutomation (LoudnessDeferredReactions::Kind::intParameter, i);

        // From the host's normalised value, not the parameter's own rounding (which rounds halves
        // upwards): the store rounds halves to the even neighbour.
        if (auto* parameter = getHostIntParameter (i))
        {
            const auto& range = parameter->getNormalisableRange();
            const float plain = range.start + juce::jlimit (0.0f, 1.0f, value) * (range.end - range.start);
            store.setIntChecked (i, static_cast<int> (std::nearbyint (plain)), internal);
        }
    }
    else if (const int b = hostToBoolIndex (hostIndex); b != -1)
    {
        if (fromHost && store.boolLatencyDeferred (b))
            return;

        noteAutomation (LoudnessDeferredReactions::Kind::boolParameter, b);

        if (getHostBoolParameter (b) != nullptr)
            store.setBoolChecked (b, value >= 0.5f, internal);
    }
}

void LoudnessAudioProcessor::treeValueApplied()
{
    // A batch around the tree's values (a program) reacts once, when it ends.
    if (PluginMessageThread::isCurrent() && ! LoudnessDeferredReactions::isDeferringOnThisThread())
        engine->runDeferredReactions();
}

void LoudnessAudioProcessor::hostParameterChanged (int hostIndex, float)
{
    if (pushingToHost == this || isCurrentNoUndoSource() || ! juce::isPositiveAndBelow (hostIndex, getParameters().size()))
        return;

    if (isMeterCategory (getParameters()[hostIndex]->getCategory()))
        return;

    if (isOutputParameter (1, hostToFloatIndex (hostIndex)))
        return;

    // The engine's listeners (the editors' refresh, an ARA target's checks) lock and post: off
    // the message thread they hear of it from there, and so they do when the VST3 host's
    // controller told the message thread inside the framework's listener lock.
    const bool messageThread = PluginMessageThread::isCurrent();

    if (messageThread && PluginListenerLockDeferral::defer (reactionsAfterListenerLock))
    {
        reactionsAfterListenerLock.reload = true;
        return;
    }

    if (! messageThread || (wrapperType == wrapperType_VST3 && ! isApplyingFromTree()))
    {
        reloadPending.store (true);
        return;
    }

    engine->notifyParametersReloaded();
}

void LoudnessAudioProcessor::ReactionsAfterListenerLock::runDeferred()
{
    // A batch around the change (a program) reacts once, when it ends.
    if (! LoudnessDeferredReactions::isDeferringOnThisThread())
        owner.engine->runDeferredReactions();

    if (std::exchange (reload, false))
        owner.engine->notifyParametersReloaded();
}

bool LoudnessAudioProcessor::isOutputParameter (int kind, int index) noexcept
{
    return kind == 1 && LoudnessStateSerializationCommon::isOutputFloat (index);
}

void LoudnessAudioProcessor::syncHostParameters (const juce::ValueTree& tree)
{
    const bool fromTree = tree.isValid();
    auto& store = *engine;

    // Latency parameters first, so that the others are judged against the latency they assume.
    for (const bool latencyPass : { true, false })
    {
        for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        {
            auto* parameter = getHostFloatParameter (index);
            if (parameter == nullptr || store.floatAffectsLatency (index) != latencyPass)
                continue;

            const float value = store.getFloat (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != value))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        {
            auto* parameter = getHostIntParameter (index);
            if (parameter == nullptr || store.intAffectsLatency (index) != latencyPass)
                continue;

            const int value = store.getInt (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != static_cast<float> (value)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (value)));
        }

        for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        {
            auto* parameter = getHostBoolParameter (index);
            if (parameter == nullptr || store.boolAffectsLatency (index) != latencyPass)
                continue;

            const bool value = store.getBool (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != (value ? 1.0f : 0.0f)))
                parameter->setValueNotifyingHost (value ? 1.0f : 0.0f);
        }
    }
}

void LoudnessAudioProcessor::syncHostParametersGuarded (const juce::ValueTree& tree)
{
    const ScopedGestureSource gesture (*this, true);
    const ScopedUpdateSource update (*this);
    syncHostParameters (tree);
}

//==================================================================================================
bool LoudnessAudioProcessor::followsLookaheadBudget (int floatIndex) noexcept
{
    return floatIndex == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS || floatIndex == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2
           || floatIndex == PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS;
}

bool LoudnessAudioProcessor::applyLookaheadRange (int index, float budgetMs, bool limiter)
{
    auto* parameter = getHostFloatParameter (index);

    if (parameter == nullptr)
        return false;

    // The host parameter keeps its declared range. A host holds normalised positions: were the
    // range to follow the budget, every position would move under the host, which could only be
    // told by edits nobody made (see handleAsyncUpdate) and would otherwise show and send back
    // stale positions. The budget bounds the value in the engine, within the declared range, and
    // the editors show the engine's range.
    const auto& declared = parameter->range;
    const float interval = declared.interval;
    const float reach = std::max (interval, budgetMs);

    float low = 0.0f;
    float high = std::min (reach, limiterLookaheadCeilingMs);

    if (! limiter)
    {
        low = -reach;
        high = reach;
    }

    low = std::max (low, declared.start);
    high = std::min (high, declared.end);

    float oldLow = 0.0f, oldHigh = 0.0f, oldStep = 0.0f;
    const bool hadRange = engine->getFloatRange (index, oldLow, oldHigh, oldStep);

    engine->setFloatRange (index, low, high, interval);
    {
        const juce::ScopedValueSetter<bool> clamping (clampingToRange, true);
        engine->setFloat (index, false, engine->getFloat (index));
    }

    return ! hadRange || oldLow != low || oldHigh != high;
}

void LoudnessAudioProcessor::updateLookaheadRanges()
{
    const double rate = engine->getSampleRate();
    const int budget = std::max (0, engine->getLookaheadBudgetSamples());
    const float budgetMs = rate > 0.0 ? static_cast<float> (budget / rate * 1000.0) : 0.0f;

    bool moved = false;
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, budgetMs, false);
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, budgetMs, false);
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, budgetMs, true);

    if (moved)
    {
        const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
        rangeUpdatePending = true;
        triggerAsyncUpdate();
    }
}

bool LoudnessAudioProcessor::isRangeUpdatePending()
{
    const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
    return rangeUpdatePending;
}

void LoudnessAudioProcessor::handleAsyncUpdate()
{
    {
        const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
        rangeUpdateRunning = true;
        rangeUpdatePending = false;
    }

    // Only the editors hear of a moved range; the host's positions did not move. A notice to the
    // host would be an edit (performEdit) of a parameter nobody changed, sent from the
    // framework's own message thread, which on Linux is not the host's: the framework's wrapper
    // sends every edit from there, keeps a restart made while the host sets up processing to a
    // latency change, and turns a change made on another thread into an output change of the
    // next block, which hosts record as automation.
    refreshEditors();

    const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
    rangeUpdateRunning = false;
}
