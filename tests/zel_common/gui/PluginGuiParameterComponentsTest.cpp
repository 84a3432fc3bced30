#include "gui/PluginGuiParameterComponents.h"
#include "params/PluginParameterChoices.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct ComboItem
{
    int id;
    juce::String text;
    bool separator;
};

std::vector<ComboItem> itemsOf (juce::ComboBox& comboBox)
{
    std::vector<ComboItem> items;
    for (juce::PopupMenu::MenuItemIterator it (*comboBox.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isSeparator });
    }
    return items;
}

int firstIntWithoutChoices (const PluginAudioParameterState& state, bool withHostParameter)
{
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (PluginParameterChoices::forInt (i).items.isEmpty()
            && (state.getHostIntParameter (i) != nullptr) == withHostParameter)
            return i;

    return -1;
}

class GuiComponentsTest : public ::testing::Test
{
protected:
    juce::AudioParameterFloat& floatParameter (int index) { return *processor.getHostFloatParameter (index); }

    PluginAudioProcessor processor;
    juce::Component parent;
};
} // namespace

TEST_F (GuiComponentsTest, ConstructorCreatesOneToggleButtonPerBool)
{
    PluginGuiParameterComponents components (processor, &parent, false);

    EXPECT_EQ (parent.getNumChildComponents(), PLUGIN_PARAM_BOOL_COUNT);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        auto* button = components.getButton (i);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), boolParameterLabel (i));
        EXPECT_EQ (button->getTooltip(), boolParameterDescription (i));
        EXPECT_TRUE (button->isVisible());
        EXPECT_EQ (button->getParentComponent(), &parent);
    }

    EXPECT_EQ (components.getSlider (0), nullptr);
    EXPECT_EQ (components.getComboBox (0), nullptr);
    EXPECT_EQ (components.getButton (PLUGIN_PARAM_BOOL_COUNT), nullptr);

    // Attached at construction: the button follows its host parameter both ways.
    PluginGuiParameterComponents attached (processor, nullptr, true);
    auto* bypass = attached.getButton (PLUGIN_PARAM_BOOL_BYPASS);
    bypass->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.getParams().getBool (PLUGIN_PARAM_BOOL_BYPASS));
    processor.getParams().setBool (PLUGIN_PARAM_BOOL_BYPASS, false, true);
    EXPECT_FALSE (bypass->getToggleState());
}

TEST_F (GuiComponentsTest, ComboBoxesShowChoicesOrTheHostRange)
{
    PluginGuiParameterComponents components (processor, nullptr, false);
    components.createComboBoxes (processor, &parent);
    EXPECT_EQ (parent.getNumChildComponents(), PLUGIN_PARAM_INT_COUNT);

    const int numbered = firstIntWithoutChoices (processor, true);
    ASSERT_NE (numbered, -1);
    auto& numbers = *components.getComboBox (numbered);
    const auto items = itemsOf (numbers);
    const auto& info = intParameterInfo (numbered);
    const int count = info.hostMax - info.hostMin + 1;
    ASSERT_EQ (static_cast<int> (items.size()), count + 1);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (items[static_cast<size_t> (i)].id, i + 1);
        EXPECT_EQ (items[static_cast<size_t> (i)].text, juce::String (info.hostMin + i));
    }
    EXPECT_TRUE (items.back().separator);
    EXPECT_EQ (numbers.getTooltip(), intParameterDescription (numbered));
    EXPECT_FALSE (numbers.isTextEditable());
    EXPECT_EQ (numbers.getJustificationType().getFlags(), juce::Justification::centredLeft);

    const int empty = firstIntWithoutChoices (processor, false);
    ASSERT_NE (empty, -1);
    EXPECT_EQ (components.getComboBox (empty)->getNumItems(), 0);
    EXPECT_EQ (components.getComboBox (empty)->getTextWhenNoChoicesAvailable(), "(no choices)");

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto choices = PluginParameterChoices::forInt (i);
        if (choices.items.isEmpty())
            continue;

        auto& comboBox = *components.getComboBox (i);
        EXPECT_EQ (comboBox.getTextWhenNothingSelected(),
                   choices.nothingSelected.isNotEmpty() ? choices.nothingSelected : juce::String ("default"));
        EXPECT_EQ (static_cast<bool> (comboBox.getProperties()["highlight"]), choices.highlight);
        EXPECT_EQ (comboBox.getItemText (0), choices.items[0]);
        EXPECT_TRUE (itemsOf (comboBox).back().separator);
    }
}

TEST_F (GuiComponentsTest, StandaloneComboBoxHasTheStandardSettings)
{
    const auto comboBox = PluginGuiParameterComponents::createComboBox();
    EXPECT_EQ (comboBox->getName(), "");
    EXPECT_EQ (comboBox->getNumItems(), 0);
    EXPECT_EQ (comboBox->getTextWhenNothingSelected(), "default");
    EXPECT_EQ (comboBox->getTextWhenNoChoicesAvailable(), "(no choices)");
}

TEST_F (GuiComponentsTest, DecisionsBindConfigureOrLeaveSliders)
{
    PluginGuiParameterComponents components (processor, nullptr, false);
    auto* bound = components.setSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, std::make_unique<juce::Slider>(), &parent);
    auto* configured = components.setSlider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, std::make_unique<juce::Slider>(), nullptr);
    auto* untouched = components.setSlider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, std::make_unique<juce::Slider>(), nullptr);
    components.setSlider (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, std::make_unique<juce::Slider>(), nullptr);

    EXPECT_EQ (bound->getTooltip(), floatParameterDescription (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
    EXPECT_EQ (bound->getParentComponent(), &parent);

    std::vector<int> asked;
    components.attachParameters (
        processor,
        [&] (int index, juce::Slider&)
        {
            asked.push_back (index);
            return index == PLUGIN_PARAM_FLOAT_DITHER_STRENGTH ? 2 : index == PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD ? 1 : 0;
        },
        [] (int, juce::ComboBox&) { return 2; }, [] (int) { return 0; });

    // Only controls with a host parameter are asked about, in index order.
    EXPECT_EQ (asked, (std::vector<int> { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD,
                                          PLUGIN_PARAM_FLOAT_LIMITER_CEILING }));

    bound->setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.5f);

    EXPECT_EQ (configured->getMinimum(), -40.0);
    EXPECT_EQ (configured->getMaximum(), 0.0);
    const float threshold = floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD).get();
    configured->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_EQ (floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD).get(), threshold);

    EXPECT_EQ (untouched->getMaximum(), 10.0); // the framework slider's own range

    // The bound slider is refreshed from the parameter on request.
    bound->setValue (0.9, juce::dontSendNotification);
    components.refreshSliderAttachment (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    EXPECT_NEAR (bound->getValue(), 0.5, 1.0e-6);
    components.refreshSliderAttachment (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD); // no attachment: nothing
    EXPECT_EQ (configured->getValue(), -20.0);
}

TEST_F (GuiComponentsTest, ReplacingAControlDropsItsBindingUntilTheNextAttach)
{
    PluginGuiParameterComponents components (processor, nullptr, false);
    components.setSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, std::make_unique<juce::Slider>(), nullptr);
    components.createComboBoxes (processor, nullptr);
    components.attachParameters (processor);

    auto* replacement = components.setSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, std::make_unique<juce::Slider>(), nullptr);
    replacement->setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.04f);

    components.attachParameters (processor);
    EXPECT_NEAR (replacement->getValue(), 0.04, 1.0e-6); // the new binding sends the current value
    replacement->setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.7f);

    // Combo boxes are bound the same way.
    auto* units = components.getComboBox (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    processor.getParams().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, true);
    EXPECT_EQ (units->getSelectedItemIndex(), 2);
    units->setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getParams().getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 0);

    units->setSelectedItemIndex (1, juce::dontSendNotification);
    components.refreshComboAttachment (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    EXPECT_EQ (units->getSelectedItemIndex(), 0);

    EXPECT_EQ (components.setSlider (PLUGIN_PARAM_FLOAT_COUNT, std::make_unique<juce::Slider>(), nullptr), nullptr);
}

TEST (PluginGuiParameterSliderRange, MapsAndSnapsAsTheHostRangeDoesWithinNewBounds)
{
    // A skewed host range with a decimal step, then the same range moved to new bounds.
    const auto host = PluginAudioParameterState::createFloatRange (-20.0f, 20.0f, 0.1f, -5.0f, false);
    auto moved = host;
    moved.start = -5.0f;
    moved.end = 15.0f;

    const auto range = PluginGuiParameterComponents::sliderRangeFor (host, -5.0, 15.0, 0.1);
    EXPECT_DOUBLE_EQ (range.start, -5.0);
    EXPECT_DOUBLE_EQ (range.end, 15.0);
    EXPECT_DOUBLE_EQ (range.interval, 0.1);
    for (const double v : { -5.0, -1.23, 0.0, 3.3, 7.77, 15.0 })
    {
        EXPECT_FLOAT_EQ (static_cast<float> (range.convertTo0to1 (v)), moved.convertTo0to1 (static_cast<float> (v))) << v;
        EXPECT_EQ (range.snapToLegalValue (v), static_cast<double> (moved.snapToLegalValue (static_cast<float> (v)))) << v;
    }
    for (const double p : { 0.0, 0.25, 0.5, 0.9, 1.0 })
        EXPECT_FLOAT_EQ (static_cast<float> (range.convertFrom0to1 (p)), moved.convertFrom0to1 (static_cast<float> (p))) << p;

    // A decimal step snaps to the decimal value, not to an accumulated binary step.
    EXPECT_EQ (range.snapToLegalValue (1.1049), static_cast<double> (1.1f));

    // A slider holding it keeps the mapping.
    juce::Slider slider;
    slider.setNormalisableRange (range);
    slider.setValue (7.77, juce::dontSendNotification);
    EXPECT_EQ (slider.getValue(), static_cast<double> (7.8f));
    EXPECT_NEAR (slider.valueToProportionOfLength (3.3), moved.convertTo0to1 (3.3f), 1.0e-6);
}
