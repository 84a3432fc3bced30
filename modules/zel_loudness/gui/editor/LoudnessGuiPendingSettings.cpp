/*
 * Holds back edits of the latency-changing settings in their controls until they are applied or
 * discarded. build puts one handler on every pending control; an edit runs pendingSettingsChanged,
 * which compares all of them with the engine and switches the two buttons. Apply goes through
 * applyClicked, possibly a question, then applySettingsChanges and writeBack, while Discard copies
 * the engine's values back. The isPending tests for float, int and bool choose the controls in
 * every one of these passes, so they all work on the same set. The engine is looked up afresh by
 * each step and may be null.
 */
#include "gui/editor/LoudnessGuiPendingSettings.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "params/PluginParameterCatalogue.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"

#include <cmath>

namespace
{
struct PickerRole
{
    const char* componentName;
    const char* tooltip;
    const char* selectorName;
};

// In role order, which is also each picker's look-and-feel key, so that it shows its colour.
constexpr std::array<PickerRole, 4> pickerRoles { {
    { "m_sourceColorPicker", "Source color picker", "source" },
    { "m_normalColorPicker", "Normal color picker", "normal" },
    { "m_targetColorPicker", "Target color picker", "target" },
    { "m_outputColorPicker", "Output color picker", "output" },
} };

// All four sides flagged as connected: a look-and-feel that honours the flags then rounds no
// corner of the swatch.
constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                         | juce::Button::ConnectedOnBottom;
} // namespace

LoudnessGuiPendingSettings::LoudnessGuiPendingSettings (LoudnessAudioProcessor& processorToUse,
                                                        LoudnessGuiComponents& componentsToUse, juce::Component& guiToUse,
                                                        std::function<void()> updatePagesToUse)
    : processor (processorToUse), components (componentsToUse), gui (guiToUse), updatePages (std::move (updatePagesToUse))
{
}

// The themes belong to a manager outside this object, and JUCE expects no component to refer to a
// look-and-feel that is being deleted, so the pointers are cleared here. The velocity toggle is
// left out because build gives it no theme.
LoudnessGuiPendingSettings::~LoudnessGuiPendingSettings()
{
    for (juce::Component* button : { static_cast<juce::Component*> (&apply), static_cast<juce::Component*> (&discard) })
        button->setLookAndFeel (nullptr);
    for (auto& picker : colourPickers)
        picker.setLookAndFeel (nullptr);
}

juce::TextButton& LoudnessGuiPendingSettings::getColourPicker (int role) noexcept
{
    // An out-of-range role is clamped instead of indexing past the array: -1 gives the source
    // picker, 7 the output picker.
    return colourPickers[static_cast<size_t> (juce::jlimit (0, 3, role))];
}

Loudness* LoudnessGuiPendingSettings::currentEngine() const noexcept
{
    return processor.getLoudness();
}

//==================================================================================================
void LoudnessGuiPendingSettings::build()
{
    // The setting's getter takes the settings mutex, which is not recursive: read it before
    // anything else instead of holding the mutex around the build.
    const bool velocitySensitive = LoudnessGlobals::getVelocitySensitiveKnobs();

    auto* engine = currentEngine();
    auto* lookAndFeel = engine != nullptr ? &engine->getLookAndFeelManager() : nullptr;
    // Without an engine there is no manager to take a look from, and the buttons keep the one they
    // inherit.
    const auto theme = [lookAndFeel] (juce::Component& component, int key)
    {
        if (lookAndFeel != nullptr)
            LoudnessGuiComponentManager::applyThemeKey (*lookAndFeel, component, key);
    };

    apply.setName ("Settings apply");
    apply.setButtonText ("Apply");
    apply.setTooltip ("Apply settings changes");
    discard.setName ("Settings discard");
    discard.setButtonText ("Discard");
    discard.setTooltip ("Discard settings changes");
    for (auto* button : { &apply, &discard })
    {
        // Key 1 is the look of the normal colour, by the role order of pickerRoles.
        theme (*button, 1);
        gui.addAndMakeVisible (*button);
    }

    for (size_t role = 0; role < colourPickers.size(); ++role)
    {
        auto& picker = colourPickers[role];
        const auto& names = pickerRoles[role];
        picker.setName (names.componentName);
        picker.setButtonText ({});
        picker.setTooltip (names.tooltip);
        picker.setConnectedEdges (allEdges);
        picker.getProperties().set ("themed", true);
        picker.getProperties().set ("colourSwatch", true);
        theme (picker, static_cast<int> (role));
        // The picker is an element of a member array, so the reference stays good as long as this
        // object does. colourListener is read at the click, not here, so setColourChangeListener
        // may also be called after build.
        picker.onClick = [this, &picker, role, selectorName = juce::String (names.selectorName)]
        {
            LoudnessGuiStandard::openColourSelector (picker, static_cast<int> (role), selectorName, processor,
                                                     colourListener);
        };
        gui.addAndMakeVisible (picker);
    }

    velocityToggle.setName ("Velocity sensitive knobs");
    velocityToggle.setButtonText ("Velocity sensitive knobs");
    // Set silently, because loading the stored setting is not a click by the user.
    velocityToggle.setToggleState (velocitySensitive, juce::dontSendNotification);
    gui.addAndMakeVisible (velocityToggle);

    if (engine != nullptr)
    {
        // One handler serves all controls: it need not know which one moved, since isPending scans
        // the whole set again. Without an engine the set cannot be determined, and no handler is
        // installed.
        const auto changed = [this] { pendingSettingsChanged(); };
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (isPendingFloat (*engine, i))
                components.getSlider (i)->onValueChange = changed;
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (isPendingInt (*engine, i))
                components.getComboBox (i)->onChange = changed;
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (isPendingBool (*engine, i))
                components.getButton (i)->onClick = changed;
    }

    apply.onClick = [this] { applyClicked(); };
    // With the synchronous notification, each control that really moves runs
    // pendingSettingsChanged before the next one is put back.
    discard.onClick = [this] { revertPendingSettings (juce::sendNotificationSync); };
    setApplyEnabled (false);
}

//==================================================================================================
bool LoudnessGuiPendingSettings::isPendingFloat (const Loudness& engine, int index) const
{
    // The last test is what lets the callers dereference getSlider (index) without a check of
    // their own; the int and bool versions do the same for their controls.
    return engine.floatLatencyDeferred (index) && processor.getHostFloatParameter (index) != nullptr
           && components.getSlider (index) != nullptr;
}

bool LoudnessGuiPendingSettings::isPendingInt (const Loudness& engine, int index) const
{
    return engine.intLatencyDeferred (index) && processor.getHostIntParameter (index) != nullptr
           && components.getComboBox (index) != nullptr;
}

bool LoudnessGuiPendingSettings::isPendingBool (const Loudness& engine, int index) const
{
    return engine.boolLatencyDeferred (index) && processor.getHostBoolParameter (index) != nullptr
           && components.getButton (index) != nullptr;
}

bool LoudnessGuiPendingSettings::floatDiffers (double controlValue, float parameterValue) noexcept
{
    const bool controlNaN = std::isnan (controlValue), parameterNaN = std::isnan (parameterValue);
    // Any comparison with a NaN is false, so the subtraction below would report no difference. Two
    // NaNs count as equal, a NaN against a number as an edit.
    if (controlNaN || parameterNaN)
        return controlNaN != parameterNaN;

    // The slider holds a double and the parameter a float, so equal settings need not be
    // identical: 0.1 against 0.1f is about 1.5e-9 apart and no edit, while 0.4 against 0.402 is
    // one. Two equal infinities subtract to NaN, which also compares as no difference.
    return std::abs (controlValue - static_cast<double> (parameterValue)) >= 0.001;
}

bool LoudnessGuiPendingSettings::isPending() const
{
    auto* engine = currentEngine();
    if (engine == nullptr)
        return false;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (isPendingFloat (*engine, i) && floatDiffers (components.getSlider (i)->getValue(), engine->getFloat (i)))
            return true;
    // The int parameter is the zero-based position in the box. A box with nothing selected reports
    // -1 and so differs from every valid position.
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (isPendingInt (*engine, i) && components.getComboBox (i)->getSelectedItemIndex() != engine->getInt (i))
            return true;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (isPendingBool (*engine, i) && components.getButton (i)->getToggleState() != engine->getBool (i))
            return true;

    return false;
}

void LoudnessGuiPendingSettings::pendingSettingsChanged()
{
    const bool pending = isPending();
    // The state of discard stands for both buttons, because setApplyEnabled switches them
    // together.
    if (pending != discard.isEnabled())
        setApplyEnabled (pending);

    // Runs even when the pending state stayed the same, since the edited value itself may matter
    // to the layout. An empty function is allowed.
    if (updatePages)
        updatePages();
}

void LoudnessGuiPendingSettings::setApplyEnabled (bool enabled)
{
    discard.setEnabled (enabled);
    apply.setEnabled (enabled);
}

//==================================================================================================
void LoudnessGuiPendingSettings::revertPendingSettings (juce::NotificationType notification)
{
    // Without an engine there are no values to go back to; the controls stay as they are and only
    // the buttons are disabled.
    if (auto* engine = currentEngine())
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (isPendingFloat (*engine, i))
                components.getSlider (i)->setValue (engine->getFloat (i), notification);
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (isPendingInt (*engine, i))
                components.getComboBox (i)->setSelectedItemIndex (engine->getInt (i), notification);
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (isPendingBool (*engine, i))
                components.getButton (i)->setToggleState (engine->getBool (i), notification);
    }

    // Needed even after the loops: with dontSendNotification no handler runs, so nothing else
    // would switch the buttons off.
    setApplyEnabled (false);
}

void LoudnessGuiPendingSettings::applyClicked()
{
    const auto question = processor.applyARASettingsPrompt();
    auto* engine = currentEngine();
    // An empty question means there is nothing to confirm. Without an engine there is no manager
    // to show a dialog with, so this path is taken as well.
    if (question.isEmpty() || engine == nullptr)
    {
        applySettingsChanges();
        return;
    }

    // What the question was about must still hold when it is answered: the values belong to the
    // target (or the unbound processor) that was shown when it opened.
    auto* boundWhenAsked = processor.getARATargetAttached();
    // apply is a member, so this pointer turns null when the whole object goes. It serves as the
    // sign that the captured this may still be used when the answer comes.
    juce::Component::SafePointer<juce::Component> alive (&apply);
    engine->getLookAndFeelManager().showDialog (1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes",
                                                question, "OK", "Cancel", &gui,
                                                [this, alive, boundWhenAsked]
                                                {
                                                    // The order matters: processor is reached through
                                                    // this, so alive has to be tested first.
                                                    // boundWhenAsked is only compared here, never
                                                    // dereferenced.
                                                    if (alive != nullptr && processor.getARATargetAttached() == boundWhenAsked)
                                                        applySettingsChanges();
                                                });
}

void LoudnessGuiPendingSettings::applySettingsChanges()
{
    // The edits were made beside the values of the engine the controls show: while the editor has
    // not yet followed the processor to another one, they stay pending.
    components.actOnEngine ([this] (Loudness&)
                            {
                                // One look at the target decides the branch, and the holder stays
                                // in scope until the end of the lambda, past the write.
                                const LoudnessHeldARATarget held (processor);
                                if (auto* target = held.get())
                                {
                                    // writeBack is handed over rather than called, so that the
                                    // values are written inside the processor's own settings
                                    // application.
                                    processor.applySettingsToARATarget (target, [this] { writeBack(); });
                                }
                                else
                                {
                                    processor.closeCurrentAudioFile();
                                    // Looked up after the file is closed, and again in writeBack,
                                    // so no engine pointer from before the close is used.
                                    if (auto* engine = currentEngine())
                                        engine->resetMeters();
                                    writeBack();
                                }

                                // Inside the lambda on purpose: when actOnEngine does not run it,
                                // the buttons stay enabled and the edits can still be applied
                                // later.
                                setApplyEnabled (false);
                            });
}

void LoudnessGuiPendingSettings::writeBack()
{
    auto* engine = currentEngine();
    if (engine == nullptr)
        return;

    // Every pending control is handed over, edited or not. Narrowing the slider's double to float
    // leaves the tiny difference that floatDiffers ignores, so a value just written does not count
    // as pending again.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (isPendingFloat (*engine, i))
            engine->setFloatCompared (i, false, nullptr, static_cast<float> (components.getSlider (i)->getValue()));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (isPendingInt (*engine, i))
            engine->setIntChecked (i, components.getComboBox (i)->getSelectedItemIndex(), false);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (isPendingBool (*engine, i))
            engine->setBoolChecked (i, components.getButton (i)->getToggleState(), false);
}
