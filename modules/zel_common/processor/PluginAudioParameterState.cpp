/*
 * Ties the typed parameter store to the host's parameters and to a value tree that carries the
 * saved state and the undo history. A host change arrives in parameterValueChanged, which passes
 * it towards the store, records it in the tree if it is undoable and then calls a last hook; the
 * setHost methods go the other way. Three thread-local marks tell internal pushes, store pushes
 * and tree restores apart from edits. Undo, redo and readState change the tree under treeMutex and
 * move the parameters only after releasing it. Parameters have to be registered first, since the
 * index tables are filled there.
 */
#include "processor/PluginAudioParameterState.h"

#include "params/PluginParameterRanges.h"
#include "util/PluginListenerLockDeferral.h"
#include "util/PluginMessageThread.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginXmlDocumentType.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A store value assigned to its host parameter: an internal one is kept out of the undo record,
// and the store does not take the parameter's callback back as a host change. The deferral ends
// last: what the parameter's listeners left for after the framework's lock runs with this push's
// marks gone.
template <typename Assign>
void pushToHostParameter (const PluginAudioParameterState& state, bool internal, Assign&& assign)
{
    const PluginListenerLockDeferral::Scope afterListeners;
    const PluginAudioParameterState::ScopedGestureSource gesture (state, internal);
    const PluginAudioParameterState::ScopedUpdateSource update (state);
    assign();
}

// The state whose host changes on this thread are not undoable, and the state that is pushing
// store values to the host on this thread.
thread_local const PluginAudioParameterState* noUndoSource = nullptr;
// Holding an address rather than a flag lets several states share a thread: while one pushes, host
// changes of another are still taken as host changes.
thread_local const PluginAudioParameterState* updateSource = nullptr;

// The state applying its tree on this thread (a restore, an undo or redo step). Per thread: the
// host's automation on the audio thread meanwhile is still the host's.
thread_local const PluginAudioParameterState* treeSource = nullptr;

// Marks a state as applying its tree for the object's lifetime. The mark found at the start comes
// back at the end, so an apply nested inside another leaves the outer one marked.
class ScopedTreeSource
{
public:
    explicit ScopedTreeSource (const PluginAudioParameterState& state) noexcept : previous (treeSource)
    {
        treeSource = &state;
    }

    ~ScopedTreeSource() { treeSource = previous; }

    // A copy would put the earlier mark back a second time, possibly over a newer one.
    ScopedTreeSource (const ScopedTreeSource&) = delete;
    ScopedTreeSource& operator= (const ScopedTreeSource&) = delete;

private:
    const PluginAudioParameterState* previous;
};

// These numbers go to isExcludedFromUndo. They follow the order of PluginParams::ResetInterceptor,
// not that of PluginParams::setByKind, where 0 is float and 1 is int.
constexpr int kindInt = 0;
constexpr int kindFloat = 1;
constexpr int kindBool = 2;

// Recorded changes at most this far apart share one undo transaction; the gap counts from the
// latest change, not from the first.
constexpr std::uint32_t transactionGapMs = 500;
constexpr int maxTransactionNameLength = 64;

// Parameters whose changes move other parameters.
constexpr int metaFloats[] = { 4,   5,   6,   7,   21,  27,  38,  44,  48,  72,  74,  77,  78,  98,  99,  107, 108,
                               109, 110, 123, 124, 125, 126, 127, 128, 135, 136, 137, 138, 147, 148 };
constexpr int metaInts[] = { 1, 2, 7, 10, 14, 18, 19, 27, 28, 38, 42, 43, 44, 48, 65, 66, 67, 69 };
constexpr int metaBools[] = { 40, 86 };

// The array length is deduced, so the lists above can grow without a count to maintain.
template <std::size_t size>
bool contains (const int (&values)[size], int index) noexcept
{
    return std::find (std::begin (values), std::end (values), index) != std::end (values);
}

// The category matters beyond the host's display: isMeterCategory counts the gain reduction
// category as a meter, which keeps that parameter out of the undo history.
juce::AudioProcessorParameter::Category floatCategory (int index) noexcept
{
    switch (index)
    {
        case PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2:
            return juce::AudioProcessorParameter::inputGain;
        case PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2:
            return juce::AudioProcessorParameter::outputGain;
        case PLUGIN_PARAM_FLOAT_GAIN_REDUCTION:
            return juce::AudioProcessorParameter::compressorLimiterGainReductionMeter;
        default:
            return juce::AudioProcessorParameter::genericParameter;
    }
}

// Null covers two cases: an index outside the table, and an index inside it for which no host
// parameter was registered.
template <typename Parameter>
Parameter* entryOf (const std::vector<Parameter*>& table, int index) noexcept
{
    return index >= 0 && static_cast<std::size_t> (index) < table.size() ? table[static_cast<std::size_t> (index)]
                                                                          : nullptr;
}

// The answer -1 means that the host index lies past the map's end or belongs to a parameter of
// another kind.
int mapEntry (const std::vector<int>& map, int hostIndex) noexcept
{
    return hostIndex >= 0 && static_cast<std::size_t> (hostIndex) < map.size() ? map[static_cast<std::size_t> (hostIndex)]
                                                                                : -1;
}

// The framework parameter classes hide these two behind their base.
float normalisedValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

float normalisedDefaultOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getDefaultValue();
}

// Zero counts as positive. fromProportion skips zero beforehand, and toProportion multiplies the
// sign by a magnitude that is then 0.
float signOf (float value) noexcept
{
    return value < 0.0f ? -1.0f : 1.0f;
}

// The mapping functions of a range whose step is 1 / r for a whole r.
struct DecimalStepRange
{
    // The single-precision step merely widened, so 0.01 arrives slightly off its decimal value; r
    // is the exact counterpart.
    double interval;
    // Whole number of steps in one unit, 100 for a step of 0.01.
    double r;
    float skew;
    // When set, the skew bends the distance from the middle of the range, equally on both sides,
    // instead of the distance from the start.
    bool symmetricSkew;

    // Turns a proportion into an unsnapped value. With a symmetric skew of 0.5 over -10 to 10,
    // proportion 0.75 gives d = 0.5, which bends to 0.25, and the value is -10 + 20 * 1.25 / 2 =
    // 2.5.
    float fromProportion (float start, float end, float proportion) const
    {
        float p = juce::jlimit (0.0f, 1.0f, proportion);

        if (symmetricSkew)
        {
            float d = 2.0f * p - 1.0f;

            // The middle is left alone because the logarithm of 0 is minus infinity. The ends need
            // no case: a magnitude of 1 has logarithm 0 and stays 1.
            if (skew != 1.0f && d != 0.0f)
                d = signOf (d) * std::exp (std::log (std::abs (d)) / skew);

            return start + (end - start) * (d + 1.0f) / 2.0f;
        }

        if (skew != 1.0f && p > 0.0f)
            p = std::exp (std::log (p) / skew);

        return start + (end - start) * p;
    }

    // Inverse of fromProportion. In its example the value 2.5 gives p = 0.625 and d = 0.25, whose
    // power 0.5 is 0.5, and the answer is 0.5 * 1.5 = 0.75. Values outside the range are limited
    // to its ends.
    float toProportion (float start, float end, float value) const
    {
        const float p = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));

        if (skew == 1.0f)
            return p;

        if (! symmetricSkew)
            return std::pow (p, skew);

        const float d = 2.0f * p - 1.0f;
        return 0.5f * (signOf (d) * std::pow (std::abs (d), skew) + 1.0f);
    }

    // Counting whole steps in double precision and dividing by r keeps decimal values exact
    // where adding single-precision steps to the start would drift (-70 + 624 * 0.01).
    float snap (float start, float end, float value) const
    {
        // Nearest step counted from the start, a half going up. From -70 with step 0.01, the value
        // -63.757 lies about 624.3 steps up, so k is 624.
        const double k = std::floor ((static_cast<double> (value) - start) / interval + 0.5);
        // The start itself in steps, -7000 in that example, so that the result is (624 - 7000) /
        // 100 = -63.76 with a single rounding to float.
        const double q = std::round (static_cast<double> (start) * r);

        // The exact form needs a start that lies on the decimal grid. A start of 0.25 with a step
        // of 0.1 is 2.5 steps, so that range adds the steps to the start instead.
        const float snapped = std::abs (static_cast<double> (start) * r - q) < 0.001
                                  ? static_cast<float> ((k + q) / r)
                                  : static_cast<float> (interval) * static_cast<float> (k) + start;

        if (snapped <= start)
            return start;

        // The last step can pass the end when the range is no whole number of steps: from 0 to 1.3
        // with step 0.5, the value 1.3 rounds to 1.5 and is cut to 1.3. An end that is not above
        // the start yields the start.
        return start < end ? std::min (snapped, end) : start;
    }
};
} // namespace

//==============================================================================
PluginAudioParameterState::ScopedGestureSource::ScopedGestureSource (const PluginAudioParameterState& state,
                                                                     bool on) noexcept
    : previous (noUndoSource)
{
    // With on false the mark is cleared rather than left alone, so an undoable push nested inside
    // an internal one can still be recorded.
    noUndoSource = on ? &state : nullptr;
}

PluginAudioParameterState::ScopedGestureSource::~ScopedGestureSource()
{
    noUndoSource = previous;
}

PluginAudioParameterState::ScopedUpdateSource::ScopedUpdateSource (const PluginAudioParameterState& state) noexcept
    : previous (updateSource)
{
    updateSource = &state;
}

PluginAudioParameterState::ScopedUpdateSource::~ScopedUpdateSource()
{
    updateSource = previous;
}

//==============================================================================
PluginAudioParameterState::ScopedParameterSave::ScopedParameterSave (PluginAudioParameterState& stateToWatch)
    : state (stateToWatch)
{
    // Notes what the tree holds for each named parameter before a sync overwrites it; a property
    // the tree lacks is noted as void. The object has to live around the sync, under the tree
    // lock, because the destructor reads the tree again to compare.
    for (auto* parameter : state.processor.getParameters())
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
            withId != nullptr && withId->paramID.isNotEmpty())
            before.emplace_back (withId->paramID, state.treeState.state.getProperty (withId->paramID));
}

PluginAudioParameterState::ScopedParameterSave::~ScopedParameterSave()
{
    for (const auto& [id, value] : before)
    {
        const auto& written = state.treeState.state.getProperty (id);

        // Nothing is noted for an unchanged value, and a note left by an earlier save stays as it
        // is.
        if (written == value)
            continue;

        // A second save before the edit's recording keeps the value from before the first.
        auto& entry = state.savedOver[id.toString()];
        // Say the tree held 1, a save wrote 2, and a second save finds 2 and writes 3: before
        // stays 1 and written becomes 3. If the tree no longer holds what the earlier save wrote,
        // or the entry is new, the value just overwritten is taken.
        entry.before = entry.written == value && ! entry.written.isVoid() ? entry.before : value;
        entry.written = written;
    }
}

//==============================================================================
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& processorToUse, int floatCount,
                                                      int intCount, int boolCount)
    : processor (processorToUse),
      floatParameters (static_cast<std::size_t> (std::max (floatCount, 0)), nullptr),
      intParameters (static_cast<std::size_t> (std::max (intCount, 0)), nullptr),
      boolParameters (static_cast<std::size_t> (std::max (boolCount, 0)), nullptr),
      treeState (processorToUse, &undoManager),
      millisecondClock ([] { return juce::Time::getMillisecondCounter(); })
{
    // Made on the message thread, as a rule: it is known from here on without asking the
    // framework, whose answer locks.
    PluginMessageThread::isCurrent();
}

PluginAudioParameterState::~PluginAudioParameterState()
{
    // The processor owns the parameters and has to be alive still, since its list is walked here
    // to sign off from them.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    if (treeState.state.isValid())
        treeState.state.removeListener (this);
}

//==============================================================================
void PluginAudioParameterState::parameterValueChanged (int hostIndex, float normalisedValue)
{
    // A push from the store never comes back to it.
    if (updateSource != this)
        applyHostParameter (hostIndex, normalisedValue);

    // Looked up once for both the decision and the recording; a kind of -1 marks a parameter that
    // was not registered through this state.
    const auto typed = typedIndexOf (hostIndex);

    if (shouldRecordUndo (hostIndex, typed))
        recordUndoStep (hostIndex, typed);

    // Called for pushes from the store too, unlike applyHostParameter, and only after an undo step
    // that was due has been recorded.
    hostParameterChanged (hostIndex, normalisedValue);
}

// Gestures do not shape the undo history: changes are grouped by the time between them in
// beginTransactionIfDue.
void PluginAudioParameterState::parameterGestureChanged (int, bool) {}

void PluginAudioParameterState::applyHostParameter (int, float) {}

void PluginAudioParameterState::hostParameterChanged (int, float) {}

void PluginAudioParameterState::treeValueApplied() {}

// Answers for the calling thread: during a restore on one thread, another thread still gets false.
bool PluginAudioParameterState::isApplyingFromTree() const noexcept
{
    return treeSource == this;
}

// A true answer for a kind and typed index keeps that parameter out of recording and also stops
// undo, redo and a restored state from setting it.
bool PluginAudioParameterState::isExcludedFromUndo (int, int) const
{
    return false;
}

// The comparison with the root matters because a tree's listeners also hear changes in its child
// nodes, whose properties are no parameter values.
void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only an undo or redo moves the parameters from the tree; every other tree change either
    // came from the parameters or is saved state that readState applies itself.
    if (suspendTreeSync.load() || tree != treeState.state || ! undoManager.isPerformingUndoRedo())
        return;

    // undo and redo apply the step's values once they let go of the tree lock.
    if (collectingStep)
        stepValues.emplace_back (property, tree.getProperty (property));
    else
        applyTreeProperty (property, tree.getProperty (property));
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // Zero means no earlier change, so the first edit recorded into the new tree opens a
    // transaction of its own.
    if (tree == treeState.state)
        lastTransactionMs = 0;
}

//==============================================================================
void PluginAudioParameterState::addFloatParameter (PluginParams& store, int index, bool automatable,
                                                   bool symmetricSkew, float min, float max, float interval,
                                                   float centre)
{
    if (index < 0 || static_cast<std::size_t> (index) >= floatParameters.size())
    {
        jassertfalse; // only typed indices of this state can get a host parameter
        return;
    }

    float defaultValue = 0.0f;

    // This state may have been made with more slots than the store has parameters. An index beyond
    // the store's count still gets a host parameter, with default 0 and no range in the store.
    if (index < PLUGIN_PARAM_FLOAT_COUNT)
    {
        // The bounds are put in order because the store wants the smaller one first, while the
        // host parameter receives them as given.
        store.setFloatRange (index, std::min (min, max), std::max (min, max), interval > 0.0f ? interval : 0.0f);
        // Whatever the store holds at registration becomes the host's default and is what
        // getHostFloatDefault reports from then on, so the store needs its default values by this
        // point.
        defaultValue = store.getFloat (index);
    }

    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable (automatable)
                                .withMeta (contains (metaFloats, index))
                                .withCategory (floatCategory (index));

    addHostParameter (floatParameters, hostToFloat, index,
                      std::make_unique<juce::AudioParameterFloat> (
                          juce::ParameterID { floatParameterId (index), 1 }, floatParameterName (index),
                          createFloatRange (min, max, interval, centre, symmetricSkew), defaultValue, attributes));
}

void PluginAudioParameterState::addIntParameter (PluginParams& store, int index, int min, int max, bool automatable)
{
    if (index < 0 || static_cast<std::size_t> (index) >= intParameters.size())
    {
        jassertfalse;
        return;
    }

    int defaultValue = 0;

    if (index < PLUGIN_PARAM_INT_COUNT)
    {
        store.setIntRange (index, std::min (min, max), std::max (min, max));
        defaultValue = store.getInt (index);
    }

    const auto attributes = juce::AudioParameterIntAttributes()
                                .withAutomatable (automatable)
                                .withMeta (contains (metaInts, index));

    addHostParameter (intParameters, hostToInt, index,
                      std::make_unique<juce::AudioParameterInt> (juce::ParameterID { intParameterId (index), 1 },
                                                                 intParameterName (index), min, max, defaultValue,
                                                                 attributes));
}

void PluginAudioParameterState::addBoolParameter (PluginParams& store, int index, bool automatable)
{
    if (index < 0 || static_cast<std::size_t> (index) >= boolParameters.size())
    {
        jassertfalse;
        return;
    }

    bool defaultValue = false;

    if (index < PLUGIN_PARAM_BOOL_COUNT)
    {
        store.setBoolRange (index, false, true);
        defaultValue = store.getBool (index);
    }

    const auto attributes = juce::AudioParameterBoolAttributes()
                                .withAutomatable (automatable)
                                .withMeta (contains (metaBools, index));

    addHostParameter (boolParameters, hostToBool, index,
                      std::make_unique<juce::AudioParameterBool> (juce::ParameterID { boolParameterId (index), 1 },
                                                                  boolParameterName (index), defaultValue,
                                                                  attributes));
}

template <typename Parameter>
void PluginAudioParameterState::addHostParameter (std::vector<Parameter*>& table, std::vector<int>& map, int index,
                                                  std::unique_ptr<Parameter> parameter)
{
    // Kept as a plain pointer because the next steps give the parameter away: the processor owns
    // it, and the table only refers to it.
    auto* added = parameter.get();
    table[static_cast<std::size_t> (index)] = added;
    processor.addParameter (parameter.release());
    added->addListener (this);

    // The index is valid only once addParameter has placed the parameter in the processor's list,
    // so this cannot move further up.
    const auto hostIndex = static_cast<std::size_t> (added->getParameterIndex());

    // Each kind has its own map over all host indices, with -1 in the gaps. If float 3, int 0 and
    // float 5 are the first three registered, hostToFloat is 3, -1, 5 and hostToInt is -1, 0.
    if (hostIndex >= map.size())
        map.resize (hostIndex + 1, -1);

    map[hostIndex] = index;
}

void PluginAudioParameterState::registerParameters (PluginParams& store)
{
    ParameterRangeVisitor visitor;
    visitor.onFloat = [this, &store] (int index, float min, float max, float interval, bool automatable, float centre,
                                      bool symmetricSkew)
    { addFloatParameter (store, index, automatable, symmetricSkew, min, max, interval, centre); };
    visitor.onInt = [this, &store] (int index, int min, int max, bool automatable)
    { addIntParameter (store, index, min, max, automatable); };
    visitor.onBool = [this, &store] (int index, bool automatable) { addBoolParameter (store, index, automatable); };

    // Each visit adds one host parameter, so the order of this walk fixes the order of the host
    // indices.
    forEachParameterRange (visitor);

    // An undo step restores the tree's previous value; without one in the tree, undoing the first
    // change of a parameter would only remove the property and leave the parameter as it is.
    syncParametersToTree();
}

void PluginAudioParameterState::applyModeAndLatencyRanges (PluginParams& store)
{
    // Writes the table's ranges into the store alone; the host parameters keep the ranges they
    // were created with.
    ParameterRangeVisitor visitor;
    visitor.onFloat = [&store] (int index, float min, float max, float interval, bool, float, bool)
    {
        // Floats without influence on latency keep their present range, whereas the int and bool
        // ranges are all rewritten below.
        if (store.floatAffectsLatency (index))
            store.setFloatRange (index, std::min (min, max), std::max (min, max), interval > 0.0f ? interval : 0.0f);
    };
    visitor.onInt = [&store] (int index, int min, int max, bool)
    { store.setIntRange (index, std::min (min, max), std::max (min, max)); };
    // A range override stays enabled once set, so a bool that was fixed to one value is freed by
    // writing the full range.
    visitor.onBool = [&store] (int index, bool) { store.setBoolRange (index, false, true); };

    forEachParameterRange (visitor);
}

juce::NormalisableRange<float> PluginAudioParameterState::createFloatRange (float min, float max, float interval,
                                                                            float centre, bool symmetricSkew)
{
    // A symmetric range without a centre gets skew 0.5, which spreads the values around the middle
    // over more of the control's travel.
    float skew = symmetricSkew ? 0.5f : 1.0f;

    // The centre is optional: both NaN and infinity fail this comparison and leave the skew as it
    // is.
    if (std::abs (centre) <= std::numeric_limits<float>::max())
    {
        // Chooses the skew that puts the centre at proportion 0.5. For 0 to 100 with centre 25 it
        // is log 0.5 / log 0.25 = 0.5, and fromProportion turns 0.5 into 0.25, that is 25. The
        // centre has to lie strictly between min and max.
        skew = std::log (0.5f) / std::log ((centre - min) / (max - min));
        symmetricSkew = false;
    }

    if (interval > 0.0f)
    {
        const double r = std::round (1.0 / static_cast<double> (interval));

        // The tolerance absorbs the single-precision error of steps such as 0.01, where r is 100.
        // A step of 0.3 gives r = 3 and a product of 0.9, so it takes the framework's own mapping
        // below. A step of 3 fails already because r is 0.
        if (r >= 1.0 && std::abs (static_cast<double> (interval) * r - 1.0) <= 1.0e-6)
        {
            // The functions capture this by value, since the range is copied into the parameter
            // and outlives the call.
            const DecimalStepRange steps { static_cast<double> (interval), r, skew, symmetricSkew };

            juce::NormalisableRange<float> range (
                min, max, [steps] (float start, float end, float p) { return steps.fromProportion (start, end, p); },
                [steps] (float start, float end, float v) { return steps.toProportion (start, end, v); },
                [steps] (float start, float end, float v) { return steps.snap (start, end, v); });
            // The three functions do the mapping, but readers of the range's step or skew look at
            // these fields, which the constructor taking functions leaves at their defaults.
            range.interval = interval;
            range.skew = skew;
            range.symmetricSkew = symmetricSkew;
            return range;
        }
    }

    return { min, max, interval, skew, symmetricSkew };
}

void PluginAudioParameterState::syncParametersToTree()
{
    // The mutex is recursive because writeState calls this while it already holds it.
    const std::lock_guard<std::recursive_mutex> lock (treeMutex);
    // Restores the previous mark when it ends, a throw included: the sync may run inside another.
    struct Suspension
    {
        std::atomic<bool>& flag;
        // Initialised from flag, so it has to stay declared after it: members are initialised in
        // the order of declaration.
        const bool previous = flag.exchange (true);
        ~Suspension() { flag.store (previous); }
    } const suspend { suspendTreeSync };
    auto& tree = treeState.state;

    // Written without an undo manager, so a sync is no undo step. Floats are stored as double, the
    // tree's only floating-point type. Indices without a host parameter are skipped.
    for (int i = 0; i < static_cast<int> (floatParameters.size()); ++i)
        if (auto* parameter = getHostFloatParameter (i))
            tree.setPropertyExcludingListener (this, floatParameterId (i), static_cast<double> (parameter->get()),
                                               nullptr);

    for (int i = 0; i < static_cast<int> (intParameters.size()); ++i)
        if (auto* parameter = getHostIntParameter (i))
            tree.setPropertyExcludingListener (this, intParameterId (i), parameter->get(), nullptr);

    for (int i = 0; i < static_cast<int> (boolParameters.size()); ++i)
        if (auto* parameter = getHostBoolParameter (i))
            tree.setPropertyExcludingListener (this, boolParameterId (i), parameter->get(), nullptr);
}

//==============================================================================
bool PluginAudioParameterState::setHostFloat (int index, bool internal, float value)
{
    // False tells the caller that no host parameter exists for the index and nothing was pushed.
    auto* parameter = getHostFloatParameter (index);
    if (parameter == nullptr)
        return false;

    // Snapped first because the assignment notifies only when the value differs from the current
    // one: a value that merely rounds to the present setting then causes no notification.
    pushToHostParameter (*this, internal, [&] { *parameter = parameter->getNormalisableRange().snapToLegalValue (value); });
    return true;
}

bool PluginAudioParameterState::setHostInt (int index, int value, bool internal)
{
    auto* parameter = getHostIntParameter (index);
    if (parameter == nullptr)
        return false;

    pushToHostParameter (*this, internal, [&] { *parameter = value; });
    return true;
}

bool PluginAudioParameterState::setHostBool (int index, bool value, bool internal)
{
    auto* parameter = getHostBoolParameter (index);
    if (parameter == nullptr)
        return false;

    pushToHostParameter (*this, internal, [&] { *parameter = value; });
    return true;
}

float PluginAudioParameterState::getHostFloatDefault (int index, float fallback) const
{
    if (auto* parameter = getHostFloatParameter (index))
        return parameter->convertFrom0to1 (normalisedDefaultOf (*parameter));

    return fallback;
}

int PluginAudioParameterState::getHostIntDefault (int index, int fallback) const
{
    // The default is kept as a proportion, and the way back may end just below a whole number.
    // Rounding keeps a 3 from becoming 2.
    if (auto* parameter = getHostIntParameter (index))
        return juce::roundToInt (parameter->convertFrom0to1 (normalisedDefaultOf (*parameter)));

    return fallback;
}

bool PluginAudioParameterState::getHostBoolDefault (int index, bool fallback) const
{
    if (auto* parameter = getHostBoolParameter (index))
        return normalisedDefaultOf (*parameter) > 0.5f;

    return fallback;
}

juce::AudioParameterFloat* PluginAudioParameterState::getHostFloatParameter (int index) const noexcept
{
    return entryOf (floatParameters, index);
}

juce::AudioParameterInt* PluginAudioParameterState::getHostIntParameter (int index) const noexcept
{
    return entryOf (intParameters, index);
}

juce::AudioParameterBool* PluginAudioParameterState::getHostBoolParameter (int index) const noexcept
{
    return entryOf (boolParameters, index);
}

int PluginAudioParameterState::hostToFloatIndex (int hostIndex) const noexcept
{
    return mapEntry (hostToFloat, hostIndex);
}

int PluginAudioParameterState::hostToIntIndex (int hostIndex) const noexcept
{
    return mapEntry (hostToInt, hostIndex);
}

int PluginAudioParameterState::hostToBoolIndex (int hostIndex) const noexcept
{
    return mapEntry (hostToBool, hostIndex);
}

bool PluginAudioParameterState::isCurrentNoUndoSource() const noexcept
{
    return noUndoSource == this;
}

bool PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept
{
    switch (category)
    {
        case juce::AudioProcessorParameter::inputMeter:
        case juce::AudioProcessorParameter::outputMeter:
        case juce::AudioProcessorParameter::compressorLimiterGainReductionMeter:
        case juce::AudioProcessorParameter::expanderGateGainReductionMeter:
        case juce::AudioProcessorParameter::analysisMeter:
        case juce::AudioProcessorParameter::otherMeter:
            return true;
        case juce::AudioProcessorParameter::genericParameter:
        case juce::AudioProcessorParameter::inputGain:
        case juce::AudioProcessorParameter::outputGain:
        // A category that the framework adds later also lands here and counts as no meter.
        default:
            return false;
    }
}

//==============================================================================
bool PluginAudioParameterState::undo()
{
    // The question and the step both run inside performStep, under one hold of the tree lock, so
    // no recording can slip between them.
    return performStep ([this] { return undoManager.canUndo() && undoManager.undo(); });
}

bool PluginAudioParameterState::redo()
{
    return performStep ([this] { return undoManager.canRedo() && undoManager.redo(); });
}

bool PluginAudioParameterState::performStep (const std::function<bool()>& step)
{
    // The tree changes under the tree lock; the parameters take the values after it: a step
    // that set them inside it would hold the lock while their listeners run.
    bool performed = false;
    stepValues.clear();
    {
        const std::lock_guard<std::recursive_mutex> lock (treeMutex);
        // Declared after the lock, so collecting ends before the lock is released, also when the
        // step throws.
        const juce::ScopedValueSetter<bool> collecting (collectingStep, true);
        performed = step();
    }

    // Moved out before use: a listener that starts another undo while the values are applied fills
    // a list of its own and does not disturb this loop.
    const auto values = std::exchange (stepValues, {});
    for (const auto& [name, value] : values)
        applyTreeProperty (name, value);

    // Checked only after the values were applied, so the parameters follow whatever the tree took
    // on even if the step reports failure.
    if (! performed)
        return false;

    // The next edit opens a new transaction, however soon it follows the undo or redo.
    lastTransactionMs = 0;
    return true;
}

void PluginAudioParameterState::beginTransactionIfDue (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    const auto now = millisecondClock();

    // After a change at 1000 ms, changes at 1400 and 1800 join its transaction, while one at 2301
    // comes 501 ms after the last and starts a new one.
    if (lastTransactionMs == 0 || now - lastTransactionMs > transactionGapMs)
        undoManager.beginNewTransaction (name);

    // Moved forward by every recorded change, so a long drag stays a single undo step as long as
    // it does not pause.
    lastTransactionMs = now;
}

bool PluginAudioParameterState::applyTreeProperty (const juce::Identifier& name, const juce::var& value)
{
    // Searches by parameter ID. The answer says whether a parameter of that name exists, not
    // whether it changed: an excluded parameter or an equal value still gives true, and a property
    // that is no parameter gives false.
    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || withId->paramID != name.toString())
            continue;

        const auto typed = typedIndexOf (parameter->getParameterIndex());

        // A parameter that was not registered through this state has no typed index to ask about
        // and simply takes the value.
        if (typed.kind < 0 || ! isExcludedFromUndo (typed.kind, typed.index))
            applyTreeValue (*parameter, value);

        return true;
    }

    return false;
}

void PluginAudioParameterState::replaceStateTree (const juce::Identifier& type)
{
    // Signing off first keeps the assignment from reaching valueTreeRedirected. No tree lock is
    // taken, so the caller has to make sure that no other thread uses the tree.
    if (treeState.state.isValid())
        treeState.state.removeListener (this);

    // The new tree has a type but no properties until the next sync. readState accepts only data
    // whose root has this same type.
    treeState.state = juce::ValueTree (type);
    treeState.state.addListener (this);
}

void PluginAudioParameterState::writeState (juce::MemoryBlock& destination)
{
    const std::lock_guard<std::recursive_mutex> lock (treeMutex);
    {
        // Has to enclose the sync and end before the tree is written out. The sync puts values
        // into the tree that no undo step covers yet, and this keeps what they replaced for
        // recordUndoStep.
        const ScopedParameterSave save (*this);
        syncParametersToTree();
    }

    // An invalid tree gives no XML, and the destination is then left untouched.
    if (const auto xml = treeState.state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool PluginAudioParameterState::readState (const void* data, int size)
{
    // These tests look at the raw bytes before the XML parser does. The size is tested first
    // because the cast would turn a negative one into a huge count.
    if (size <= 0 || PluginNestingLimit::binaryXmlTooDeep (data, static_cast<std::size_t> (size))
        || PluginXmlDocumentType::declaredInBinary (data, static_cast<std::size_t> (size)))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);

    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*xml);

    // The last point at which the data can be refused; up to here neither the tree nor a parameter
    // has changed.
    if (! tree.isValid() || tree.getType() != treeState.state.getType())
        return false;

    // The values reach the parameters from a copy of their own, outside the tree lock: the
    // message thread may record an edit into the tree meanwhile.
    juce::ValueTree applied;
    {
        const std::lock_guard<std::recursive_mutex> lock (treeMutex);
        // Also clears the undo history and redirects the tree's listeners.
        treeState.replaceState (tree);
        // The notes describe values of the tree that was just replaced and must not be put into
        // the new one.
        savedOver.clear();
        // After replaceState the local tree and the live state share one node, so only a deep copy
        // stays unchanged once the lock is gone.
        applied = tree.createCopy();
    }

    // Properties that name no parameter are passed over; they remain in the live tree.
    for (int i = 0; i < applied.getNumProperties(); ++i)
    {
        const auto name = applied.getPropertyName (i);
        applyTreeProperty (name, applied.getProperty (name));
    }

    // Parameters the saved tree does not name keep their values; give them tree values too.
    syncParametersToTree();
    return true;
}

// Hands out the live tree without a lock; hold lockStateTree while using it if another thread may
// touch it.
juce::ValueTree& PluginAudioParameterState::getStateTree() noexcept
{
    return treeState.state;
}

// The lock lasts as long as the returned object. Its holder may still call writeState or
// copyStateTree, since the mutex can be taken again on the same thread.
std::unique_lock<std::recursive_mutex> PluginAudioParameterState::lockStateTree() const
{
    return std::unique_lock<std::recursive_mutex> (treeMutex);
}

juce::ValueTree PluginAudioParameterState::copyStateTree()
{
    const std::lock_guard<std::recursive_mutex> lock (treeMutex);
    return treeState.copyState();
}

juce::UndoManager& PluginAudioParameterState::getUndoManager() noexcept
{
    return undoManager;
}

void PluginAudioParameterState::setMillisecondClock (std::function<std::uint32_t()> clock)
{
    // The function must not be empty: the next recorded edit calls it unchecked, and an empty one
    // throws std::bad_function_call.
    millisecondClock = std::move (clock);
}

//==============================================================================
PluginAudioParameterState::TypedIndex PluginAudioParameterState::typedIndexOf (int hostIndex) const noexcept
{
    // The order of the three lookups does not matter, because addHostParameter enters a host index
    // in one map only.
    if (const int f = hostToFloatIndex (hostIndex); f != -1)
        return { kindFloat, f };

    if (const int i = hostToIntIndex (hostIndex); i != -1)
        return { kindInt, i };

    if (const int b = hostToBoolIndex (hostIndex); b != -1)
        return { kindBool, b };

    return { -1, -1 };
}

bool PluginAudioParameterState::shouldRecordUndo (int hostIndex, const TypedIndex& typed) const
{
    // Automation on the audio thread and pushes of internal changes are never undoable.
    if (! PluginMessageThread::isCurrent())
        return false;

    // The undo manager's flag covers only the step itself. performStep hands the values to the
    // parameters after it, and then the tree mark alone tells them from a user's edit.
    if (noUndoSource == this || isApplyingFromTree() || undoManager.isPerformingUndoRedo())
        return false;

    // The framework's array answers null for an index out of range, so the test below covers that
    // as well.
    const auto* parameter = processor.getParameters()[hostIndex];

    if (parameter == nullptr || typed.kind < 0 || isMeterCategory (parameter->getCategory())
        || isExcludedFromUndo (typed.kind, typed.index))
        return false;

    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
    return withId != nullptr && withId->paramID.isNotEmpty();
}

void PluginAudioParameterState::recordUndoStep (int hostIndex, const TypedIndex& typed)
{
    // Relies on shouldRecordUndo having answered true: the parameter exists, has a typed index and
    // carries an ID. The reference cast below throws std::bad_cast for a parameter without one.
    auto* parameter = processor.getParameters()[hostIndex];
    const auto& id = dynamic_cast<const juce::AudioProcessorParameterWithID&> (*parameter).paramID;

    juce::var value;

    // The types have to match those that syncParametersToTree writes (double, int, bool), since
    // restoreValueBeforeSave compares this value with what a save left in the tree.
    switch (typed.kind)
    {
        case kindFloat:
            value = static_cast<double> (floatParameters[static_cast<std::size_t> (typed.index)]->get());
            break;
        case kindInt:
            value = intParameters[static_cast<std::size_t> (typed.index)]->get();
            break;
        default:
            value = parameter->getValue() >= 0.5f;
            break;
    }

    // Under the tree lock, the suspension is this thread's own sync: another thread's save has
    // ended by now and keeps no edit out of the history.
    const std::lock_guard<std::recursive_mutex> lock (treeMutex);
    if (suspendTreeSync.load())
        return;

    // This state's own listener ignores the change (no undo or redo is running), so it is not
    // excluded: the framework would keep the exclusion in the recorded action, and a redo of it
    // would then never reach the parameters.
    restoreValueBeforeSave (id, value);
    // A new transaction takes the name of the parameter that opens it; changes that join later do
    // not rename it. It has to begin before the property is set, or the edit would land in the
    // previous one.
    beginTransactionIfDue (parameter->getName (maxTransactionNameLength));
    treeState.state.setProperty (id, value, &undoManager);
}

// Setting a property to the value it already has records nothing, so an edit that a save has
// already written would be lost to undo. If the tree held 1, the edit set 2 and a save wrote 2,
// this puts 1 back so that recording 2 gives a step from 1 to 2.
void PluginAudioParameterState::restoreValueBeforeSave (const juce::Identifier& id, const juce::var& value)
{
    const auto found = savedOver.find (id.toString());

    if (found == savedOver.end())
        return;

    // Copied because the erase destroys the entry. A note serves one edit at most, whether or not
    // it turns out to apply.
    const auto entry = found->second;
    savedOver.erase (found);

    // Only where the tree still holds what the save wrote, and that is this edit's value: the
    // save found the edit before its listeners ran. A value the save wrote that no edit follows
    // (the host's automation, a push) leaves the tree as the save left it.
    auto& tree = treeState.state;
    if (entry.written == value && tree.getProperty (id) == value && entry.before != value)
        tree.setPropertyExcludingListener (this, id, entry.before, nullptr);
}

void PluginAudioParameterState::applyTreeValue (juce::AudioProcessorParameter& parameter, const juce::var& value)
{
    // The assignment reaches the store through parameterValueChanged; the tree source keeps it
    // out of the undo history. What the listeners leave for after the framework's lock runs
    // when this ends.
    const PluginListenerLockDeferral::Scope afterListeners;
    bool applied = false;
    if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
    {
        const float current = floatParameter->get();
        // Void means that the tree lost the property, as when the step that first added it is
        // undone; the parameter then keeps its value. Snapping also brings a saved value from
        // outside the range back into it.
        const float target = floatParameter->getNormalisableRange().snapToLegalValue (
            value.isVoid() ? current : static_cast<float> (value));

        if (target != current || std::isnan (target) || std::isnan (current))
        {
            const ScopedTreeSource applying (*this);
            *floatParameter = target;
            applied = true;
        }
    }
    else if (auto* intParameter = dynamic_cast<juce::AudioParameterInt*> (&parameter))
    {
        const int current = intParameter->get();
        const auto range = intParameter->getRange();
        // The framework's range ends at the maximum itself, so both limits are allowed values.
        const int target = value.isVoid() ? current
                                          : juce::jlimit (range.getStart(), range.getEnd(), static_cast<int> (value));

        // An equal value is not assigned, so no listener hears of it and treeValueApplied is not
        // called.
        if (target != current)
        {
            const ScopedTreeSource applying (*this);
            *intParameter = target;
            applied = true;
        }
    }
    else if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (&parameter))
    {
        const bool current = normalisedValueOf (*boolParameter) >= 0.5f;
        const bool target = value.isVoid() ? current : static_cast<bool> (value);

        if (target != current)
        {
            const ScopedTreeSource applying (*this);
            *boolParameter = target;
            applied = true;
        }
    }
    // The tree mark is gone by now, so isApplyingFromTree no longer answers true on account of
    // this assignment, while the work deferred by the listeners is still waiting for the function
    // to end.
    if (applied)
        treeValueApplied();
}
