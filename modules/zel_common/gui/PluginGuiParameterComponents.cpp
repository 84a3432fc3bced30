/*
 * Creates the controls, ties them to host parameters and polls the attachments for host changes.
 * Controls and attachments lie in parallel arrays under the same parameter index, and the
 * templates at the top serve all three kinds. The constructor makes only the toggle buttons;
 * sliders and combo boxes arrive through setSlider and setComboBox, which leave their index
 * unattached. So attachParameters has to run after the controls are in place, and again for any
 * that is replaced.
 */
#include "gui/PluginGuiParameterComponents.h"

#include "params/PluginParameterChoices.h"
#include "processor/PluginAudioParameterState.h"

#include <algorithm>

namespace
{
// A host's automation shows in the controls within about a frame.
constexpr int deliveryIntervalMs = 30;

template <typename Entry, std::size_t size>
bool isIndexOf (const std::array<Entry, size>&, int index) noexcept
{
    return index >= 0 && static_cast<std::size_t> (index) < size;
}

// Null stands both for an index outside the table and for a slot that is still empty, so callers
// need one test only.
template <typename Entry, std::size_t size>
auto* entryAt (const std::array<std::unique_ptr<Entry>, size>& table, int index) noexcept
{
    return isIndexOf (table, index) ? table[static_cast<std::size_t> (index)].get() : nullptr;
}

// Does no range check: callers loop within the table's size or test isIndexOf first.
template <typename Entry, std::size_t size>
std::unique_ptr<Entry>& slotAt (std::array<std::unique_ptr<Entry>, size>& table, int index) noexcept
{
    return table[static_cast<std::size_t> (index)];
}

// Deletes the attachment, then creates it again when the decision asks for it: 1 keeps only what
// the attachment's construction set on the control, 2 keeps the binding.
template <typename Attachment, typename Control, typename Parameter>
void rebuildAttachment (std::unique_ptr<Attachment>& attachment, Control* control, Parameter* parameter,
                        const std::function<int()>& decide, const std::function<bool()>& editGate)
{
    // The old attachment goes before anything else, so two never act on one control at once, and
    // none is left behind when the control or parameter is missing or the decision is 0.
    attachment.reset();

    if (control == nullptr || parameter == nullptr)
        return;

    // Asked only after the null checks, which is what lets the callers' lambdas dereference the
    // control.
    const int decision = decide();

    if (decision == 0)
        return;

    auto created = std::make_unique<Attachment> (*parameter, *control);
    // Passes the address of the owner's gate, not a copy, so a gate set later applies without a
    // rebuild.
    created->setEditGate (&editGate);

    // For 1 the new attachment is destroyed on return. Any value other than 0 and 1 counts as
    // attach.
    if (decision != 1)
        attachment = std::move (created);
}
} // namespace

PluginGuiParameterComponents::PluginGuiParameterComponents (const PluginAudioParameterState& state,
                                                            juce::Component* parent, bool attach)
{
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        auto& button = slotAt (buttons, i);
        button = std::make_unique<juce::ToggleButton> (boolParameterLabel (i));
        button->setTooltip (boolParameterDescription (i));
        button->changeWidthToFitText();

        if (parent != nullptr)
            parent->addAndMakeVisible (*button);
    }

    // The slider and combo box tables are still empty here, so this can bind only the buttons. The
    // state is used during the call and not kept.
    if (attach)
        attachParameters (state);

    pendingDelivery.startTimer (deliveryIntervalMs);
}

PluginGuiParameterComponents::~PluginGuiParameterComponents()
{
    pendingDelivery.stopTimer();
}

// Runs on each timer tick; slots without an attachment are skipped.
void PluginGuiParameterComponents::deliverPending()
{
    // By index, reading each slot again: a control's listeners may rebuild the attachments.
    for (std::size_t i = 0; i < sliderAttachments.size(); ++i)
        if (auto* attachment = sliderAttachments[i].get())
            attachment->deliverPending();

    for (std::size_t i = 0; i < comboBoxAttachments.size(); ++i)
        if (auto* attachment = comboBoxAttachments[i].get())
            attachment->deliverPending();

    for (std::size_t i = 0; i < buttonAttachments.size(); ++i)
        if (auto* attachment = buttonAttachments[i].get())
            attachment->deliverPending();
}

//==============================================================================
juce::Slider* PluginGuiParameterComponents::setSlider (int index, std::unique_ptr<juce::Slider> slider,
                                                      juce::Component* parent)
{
    if (! isIndexOf (sliders, index) || slider == nullptr)
        return nullptr;

    slider->setTooltip (floatParameterDescription (index));
    // The attachment refers to the old control, so it must go before the next assignment deletes
    // that control.
    slotAt (sliderAttachments, index).reset();

    auto& slot = slotAt (sliders, index);
    // Deletes the previous slider, whose component destructor takes it out of its parent. The new
    // one stays unbound until attachParameters runs.
    slot = std::move (slider);

    if (parent != nullptr)
        parent->addAndMakeVisible (*slot);

    return slot.get();
}

juce::ComboBox* PluginGuiParameterComponents::setComboBox (int index, std::unique_ptr<juce::ComboBox> comboBox,
                                                          juce::Component* parent)
{
    if (! isIndexOf (comboBoxes, index) || comboBox == nullptr)
        return nullptr;

    comboBox->setTooltip (intParameterDescription (index));
    // Same order as in setSlider: the attachment first, then the control it refers to.
    slotAt (comboBoxAttachments, index).reset();

    auto& slot = slotAt (comboBoxes, index);
    slot = std::move (comboBox);

    if (parent != nullptr)
        parent->addAndMakeVisible (*slot);

    return slot.get();
}

std::unique_ptr<juce::ComboBox> PluginGuiParameterComponents::createComboBox()
{
    auto comboBox = std::make_unique<juce::ComboBox>();
    comboBox->setEditableText (false);
    comboBox->setJustificationType (juce::Justification::centredLeft);
    comboBox->setTextWhenNothingSelected ("default");
    comboBox->setTextWhenNoChoicesAvailable ("(no choices)");
    return comboBox;
}

void PluginGuiParameterComponents::createComboBoxes (const PluginAudioParameterState& state, juce::Component* parent)
{
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        auto comboBox = createComboBox();
        // A local copy, so the numbers added below do not reach the shared choice list.
        auto choices = PluginParameterChoices::forInt (i);

        if (choices.items.isEmpty())
        {
            // Without choices and without a host parameter the list stays empty, and the box shows
            // its "(no choices)" text.
            if (const auto* parameter = state.getHostIntParameter (i))
            {
                const auto& range = parameter->getNormalisableRange();
                const int first = static_cast<int> (range.start);
                // Keeps at least one entry should the end lie below the start. A range of 2 to 5
                // gives the texts 2, 3, 4, 5 with ids 1 to 4: the id follows the position, not the
                // value.
                const int last = std::max (first, static_cast<int> (range.end));

                for (int value = first; value <= last; ++value)
                    choices.items.add (juce::String (value));
            }
        }

        if (choices.nothingSelected.isNotEmpty())
            comboBox->setTextWhenNothingSelected (choices.nothingSelected);

        // Ids count every item; an empty text takes its id but shows no entry.
        for (int item = 0; item < choices.items.size(); ++item)
            if (choices.items[item].isNotEmpty())
                comboBox->addItem (choices.items[item], item + 1);

        if (! choices.items.isEmpty())
            comboBox->addSeparator();

        if (choices.highlight)
            comboBox->getProperties().set ("highlight", true);

        // Drops the attachment of this index, so attachParameters is needed afterwards to bind the
        // new box.
        setComboBox (i, std::move (comboBox), parent);
    }
}

void PluginGuiParameterComponents::attachParameters (const PluginAudioParameterState& state,
                                                     const FloatDecision& floatDecision,
                                                     const IntDecision& intDecision, const BoolDecision& boolDecision)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto* slider = entryAt (sliders, i);
        // The lambda captures by reference, which is fine because it is called before
        // rebuildAttachment returns.
        rebuildAttachment (slotAt (sliderAttachments, i), slider, state.getHostFloatParameter (i),
                           [&] { return floatDecision ? floatDecision (i, *slider) : 2; }, editGate);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        auto* comboBox = entryAt (comboBoxes, i);
        rebuildAttachment (slotAt (comboBoxAttachments, i), comboBox, state.getHostIntParameter (i),
                           [&] { return intDecision ? intDecision (i, *comboBox) : 2; }, editGate);
    }

    // The bool decision gets the index alone, without the button.
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        rebuildAttachment (slotAt (buttonAttachments, i), entryAt (buttons, i), state.getHostBoolParameter (i),
                           [&] { return boolDecision ? boolDecision (i) : 2; }, editGate);
}

// Keeps the host range's curve, including any conversion functions of its own, but applies it to
// other bounds. With a linear host range, bounds 20 to 40 and interval 5, the proportion 0.25 maps
// to 25, and 28 snaps to 30.
juce::NormalisableRange<double> PluginGuiParameterComponents::sliderRangeFor (const juce::NormalisableRange<float>& hostRange,
                                                                               double start, double end, double interval)
{
    // Each lambda below captures its own copy and overwrites the bounds in it, hence mutable. The
    // interval is set first so that the copies carry it into snapping.
    auto mapping = hostRange;
    mapping.interval = static_cast<float> (interval);

    // Each call maps within the bounds the slider holds at that moment, as the attachment does.
    juce::NormalisableRange<double> range (
        start, end,
        [mapping] (double low, double high, double p) mutable
        {
            // Values pass through float here, so the slider gets float precision although its
            // range is double.
            mapping.start = static_cast<float> (low);
            mapping.end = static_cast<float> (high);
            return static_cast<double> (mapping.convertFrom0to1 (static_cast<float> (p)));
        },
        [mapping] (double low, double high, double v) mutable
        {
            mapping.start = static_cast<float> (low);
            mapping.end = static_cast<float> (high);
            return static_cast<double> (mapping.convertTo0to1 (static_cast<float> (v)));
        },
        [mapping] (double low, double high, double v) mutable
        {
            mapping.start = static_cast<float> (low);
            mapping.end = static_cast<float> (high);
            return static_cast<double> (mapping.snapToLegalValue (static_cast<float> (v)));
        });
    // The constructor that takes functions leaves interval at 0 and the skew at 1. The mapping
    // does not need these fields, but the slider reads them, for example to work out its decimal
    // places from the interval.
    range.interval = interval;
    range.skew = hostRange.skew;
    range.symmetricSkew = hostRange.symmetricSkew;
    return range;
}

// An index outside the table is ignored, just like an empty slot.
void PluginGuiParameterComponents::refreshSliderAttachment (int index)
{
    if (auto* attachment = entryAt (sliderAttachments, index))
        attachment->sendInitialUpdate();
}

void PluginGuiParameterComponents::refreshComboAttachment (int index)
{
    if (auto* attachment = entryAt (comboBoxAttachments, index))
        attachment->sendInitialUpdate();
}

// Null until setSlider has filled the slot. The pointer is borrowed and dangles once another
// slider is set at this index.
juce::Slider* PluginGuiParameterComponents::getSlider (int index) const noexcept
{
    return entryAt (sliders, index);
}

juce::ComboBox* PluginGuiParameterComponents::getComboBox (int index) const noexcept
{
    return entryAt (comboBoxes, index);
}

// The constructor has filled every slot, so a valid index finds its button even when nothing is
// attached.
juce::ToggleButton* PluginGuiParameterComponents::getButton (int index) const noexcept
{
    return entryAt (buttons, index);
}
