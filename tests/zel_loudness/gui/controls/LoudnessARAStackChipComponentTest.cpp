// The ARA stack chips on a processor bound to the in-process host's document: the chips built
// from the processor's chosen level and selected targets, refreshes that change only what
// differs, the click that switches the level and rebinds the editor (also when the binding
// deletes the chips), the tooltip from the owner's description, and the ring as painted.

#include "ChipTestSupport.h"

#include "../../ara/AraTaskHost.h"

#include "gui/controls/LoudnessARAStackChipComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// The page that holds the chips: it binds the processor to the chosen level's target, as the
// editor does, and may do more afterwards.
struct StackOwner : LoudnessARAStackChipComponent::Owner
{
    explicit StackOwner (LoudnessAudioProcessor& p) : processor (p) {}

    LoudnessAudioProcessor& getARAStackProcessor() override
    {
        ++processorQueries;
        return processor;
    }

    void bindEditorToARATarget() override
    {
        ++binds;
        processor.bindARATarget (processor.getARATargetSelection (processor.getARATargetMode()));
        if (afterBinding)
            afterBinding();
    }

    LoudnessAudioProcessor& processor;
    std::function<void()> afterBinding;
    int binds = 0;
    int processorQueries = 0;
};

struct StackChipFixture : testing::Test
{
    StackChipFixture()
    {
        chips = std::make_unique<LoudnessARAStackChipComponent> (owner);
        chips->setSize (static_cast<int> (std::ceil (chips->getPreferredWidth())), 22);
    }

    // The middle of chip i, in the chip order source, clip, track.
    juce::Point<float> chipCentre (int i) const
    {
        return chipRect (chips->getLocalBounds().toFloat(), 3, i).getCentre();
    }

    // How far chip i's left edge leans towards the accent: where the ring runs when selected.
    int ringAt (int i)
    {
        const auto& manager = *h.processor.getInterfaces().lookAndFeelManager;
        const auto image = chip_test::render (*chips, manager.backgroundColour());
        const int x = static_cast<int> (chipRect (chips->getLocalBounds().toFloat(), 3, i).getX());
        return chip_test::distance (image.getPixelAt (x, 11), manager.colourFor (3));
    }

    AraTaskHost h;
    StackOwner owner { h.processor };
    std::unique_ptr<LoudnessARAStackChipComponent> chips;
};

juce::String labels (const LoudnessChipRow& row)
{
    juce::StringArray texts;
    for (const auto& chip : row)
        texts.add (juce::String (chip.id) + ":" + chip.label + (chip.selected ? "*" : "") + (chip.available ? "" : "-"));
    return texts.joinIntoString (" ");
}
} // namespace

TEST_F (StackChipFixture, ChipsShowTheChosenLevelTheLevelsWithTargetsAndFrozenTargets)
{
    EXPECT_EQ (labels (chips->getChips()), "2:Source- 1:Clip*- 0:Track-") << "nothing selected: the clip level is chosen";

    h.select ({ h.clipRef });
    EXPECT_TRUE (chips->refreshChips());
    EXPECT_EQ (labels (chips->getChips()), "2:Source 1:Clip* 0:Track");
    EXPECT_FALSE (chips->refreshChips()) << "nothing differs";

    h.source->commitParameters();
    ASSERT_TRUE (h.source->isShownFrozen());
    EXPECT_TRUE (chips->refreshChips());
    EXPECT_EQ (labels (chips->getChips()), juce::String::fromUTF8 ("2:Source \xc2\xb7 Frozen 1:Clip* 0:Track"));
    for (const auto& chip : chips->getChips())
        EXPECT_FALSE (chip.active || chip.hasToggle);

    // Room for the widest frozen label in every chip of the preferred width.
    const auto font = h.processor.getInterfaces().lookAndFeelManager->getFontA (12.0f);
    for (const int level : { 0, 1, 2 })
    {
        const auto label = LoudnessARAStackChipComponent::levelLabel (level, true);
        EXPECT_LE (font.getStringWidthFloat (label), chipRect ({ 0, 0, chips->getPreferredWidth(), 22 }, 3, 0).getWidth() - 12.0f) << label;
    }
}

TEST_F (StackChipFixture, AClickOnALevelWithoutTargetDoesNothing)
{
    chip_test::click (*chips, chipCentre (2));
    EXPECT_EQ (h.processor.getARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
    EXPECT_EQ (owner.binds, 0);

    // Outside the component neither.
    h.select ({ h.clipRef });
    chips->refreshChips();
    chips->mouseDown (chip_test::mouseAt (*chips, { -3.0f, 10.0f }));
    chips->mouseDown (chip_test::mouseAt (*chips, { 10.0f, 22.0f }));
    EXPECT_EQ (owner.binds, 0);
}

TEST_F (StackChipFixture, AClickOnClipChoosesTheClipLevelRebindsTheEditorAndMovesTheRing)
{
    h.select ({ h.clipRef });
    h.processor.setARATargetMode (ARA_TARGET_MODE_REGION_SEQUENCE);
    // With an editor open the host's selection no longer binds: the chips do.
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
    chips->refreshChips();
    ASSERT_EQ (h.processor.getARATargetAttached(), h.track);
    const int ringOnTrack = ringAt (2), clipEdgeBefore = ringAt (1);
    EXPECT_LT (ringOnTrack, clipEdgeBefore) << "the ring on the track chip";

    chip_test::click (*chips, chipCentre (1));
    EXPECT_EQ (h.processor.getARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
    EXPECT_EQ (owner.binds, 1);
    EXPECT_EQ (h.processor.getARATargetAttached(), h.clip);
    EXPECT_EQ (h.processor.getLoudness(), &h.clip->getLoudness());
    EXPECT_EQ (labels (chips->getChips()), "2:Source 1:Clip* 0:Track") << "refreshed after the binding";
    EXPECT_LT (ringAt (1), ringAt (2)) << "the ring moved to the clip chip";

    chip_test::keep (chip_test::render (*chips, h.processor.getInterfaces().lookAndFeelManager->backgroundColour()), "ara-stack-clip");
    editor.reset();
}

TEST_F (StackChipFixture, ABindingThatDeletesTheChipsEndsTheClickSafely)
{
    h.select ({ h.clipRef });
    chips->refreshChips();
    int queriesAtDeletion = -1;
    owner.afterBinding = [&]
    {
        chips.reset();
        queriesAtDeletion = owner.processorQueries;
    };

    auto* raw = chips.get();
    raw->mouseDown (chip_test::mouseAt (*raw, chipCentre (0)));
    EXPECT_EQ (chips, nullptr);
    EXPECT_EQ (owner.binds, 1);
    EXPECT_EQ (owner.processorQueries, queriesAtDeletion) << "nothing of the deleted chips ran after the binding";
    EXPECT_EQ (h.processor.getARATargetAttached(), h.source);
}

TEST_F (StackChipFixture, TheTooltipIsTheOwnersTextOfTheLevelUnderTheMouse)
{
    struct Describing : StackOwner
    {
        using StackOwner::StackOwner;
        juce::String describeARALevel (int level) override { return "level " + juce::String (level); }
    } describing { h.processor };

    LoudnessARAStackChipComponent own (describing);
    own.setSize (90, 20);
    EXPECT_EQ (own.getTooltipAt ({ 5, 10 }), "level 2");
    EXPECT_EQ (own.getTooltipAt ({ 45, 10 }), "level 1");
    EXPECT_EQ (own.getTooltipAt ({ 89, 10 }), "level 0");
    EXPECT_EQ (own.getTooltipAt ({ 90, 10 }), "");

    // The default text is the level description of the processor's targets.
    EXPECT_EQ (chips->describeLevel (ARA_TARGET_MODE_AUDIO_SOURCE), "There is no source to edit");
}
