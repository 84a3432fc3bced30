// The editor as its window's interface manager: its sizes and scale, the coalescing of refresh
// requests, the keyboard table and the A/B slot header of the GUI root.

#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/visualization/VisualizerGui.h"

#include "gui/PluginLookAndFeelManager.h"
#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUiScale.h"

#include "ScopedTempFolder.h"
#include "QuietProgress.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// The UI scale and the desktop scale are process-wide: each test leaves them as it found them.
struct ScaleGuard
{
    // The stored UI scale and the desktop's factor are separate states, so both are put back. The
    // factor returns to a fixed 1, which the tests take as their starting point.
    ~ScaleGuard()
    {
        PluginUiScale().reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
};

struct EditorFixture : testing::Test
{
    // The caller owns the editor and must let it go before the fixture's processor. A local
    // variable of the test body does this by itself.
    std::unique_ptr<LoudnessAudioProcessorEditor> open()
    {
        return std::unique_ptr<LoudnessAudioProcessorEditor> (
            static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    }

    Loudness& engine() { return *processor.getLoudness(); }

    // Declared before the processor and so destroyed after it: the scales are reset when no editor
    // is left to react to them.
    ScaleGuard scale;
    LoudnessAudioProcessor processor;
};

// Gives 0 or 1 and never more, so an observer attached twice is noticed only through
// getNumObservers().
int entriesOf (LoudnessAudioProcessorEditor& editor, LoudnessInterfaceObserver* observer)
{
    return observer->isAttachedTo (&editor) ? 1 : 0;
}
} // namespace

TEST_F (EditorFixture, OpensAtTheStoredSizeTimesTheUiScaleAndAttachesTheGuiRootOnce)
{
    for (const char* scaleText : { "100%", "120%" })
    {
        PluginUiScale().setScaleText (scaleText);
        const auto editor = open();
        // Sizes are in logical units. At 120% the width stays 1024 and the desktop factor of 1.2
        // does the enlarging, to about 1229 units.
        EXPECT_EQ (editor->getWidth(), 1024) << scaleText;
        EXPECT_EQ (editor->getHeight(), 576) << scaleText;
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), PluginUiScale().getScaleFactor());
        EXPECT_EQ (entriesOf (*editor, editor->getGui()), 1);
        // Attaching the GUI root registered the standard GUI, its controls and its range panel
        // as well, and the standard GUI's visualisation with its peak meter; the editor's own
        // visualisation host brings its member, its visualisation and that one's meter.
        EXPECT_EQ (editor->getNumObservers(), 10u) << scaleText;
    }

    // The stored size is a part of the processor, so it outlives each editor. The scale is still
    // 120% from the last turn of the loop, and the bounds nevertheless read 800 by 500.
    processor.PluginEditorState::width = 800;
    processor.PluginEditorState::height = 500;
    EXPECT_EQ (open()->getBounds(), juce::Rectangle<int> (0, 0, 800, 500));
}

TEST_F (EditorFixture, UpdateScaleWithoutASizeActsOnlyOnANewScale)
{
    const auto editor = open();
    // A size unlike the stored 1024 by 576, so that falling back to the stored one can be seen.
    editor->setSize (900, 600);

    // Here -1 means that no size is given. The scale is unchanged, so the call must leave 900 by
    // 600 alone.
    editor->updateScale (-1, -1);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 900, 600));

    PluginUiScale().setScaleText ("130%");
    // With a new scale and no size given, the editor returns to the stored size. The 900 by 600
    // was never stored because this editor has no native window.
    editor->updateScale (-1, -1);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1024, 576));
    EXPECT_FLOAT_EQ (editor->getCurrentScale(), 1.3f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.3f);
    // The count is the same as after opening, so rescaling attached no observer a second time.
    EXPECT_EQ (editor->getNumObservers(), 10u);
}

// The editor owns one visualisation host, attached to it and holding a visualisation of its own,
// built before the page's: the page's visualisation is the one the editor shows, the host stays
// out of sight.
TEST_F (EditorFixture, TheEditorOwnsAVisualisationHostBehindThePagesVisualisation)
{
    auto editor = open();
    auto* host = editor->getVisualizerGui();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getParentComponent(), editor.get());
    EXPECT_EQ (entriesOf (*editor, host), 1);
    EXPECT_EQ (entriesOf (*editor, &host->getStandard()), 1);
    auto* hosted = host->getStandard().getVisualization();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getParentComponent(), &host->getStandard());
    // The host's visualisation is built first, yet the editor must report the page's. The next
    // check makes sure that the two are different objects.
    EXPECT_EQ (editor->getVisualization(), editor->getGui()->getStandard().getVisualization());
    EXPECT_NE (editor->getVisualization(), hosted);
    EXPECT_FALSE (host->isVisible());
}

TEST_F (EditorFixture, ASizeIsStoredOnlyFromAWindowedEditor)
{
    const auto editor = open();
    editor->setSize (700, 400);
    // No native window: the processor keeps what it had.
    EXPECT_EQ (processor.PluginEditorState::width, 1024);
    EXPECT_EQ (processor.PluginEditorState::height, 576);
}

TEST_F (EditorFixture, RequestsFromSeveralThreadsForwardOnePageRefresh)
{
    const auto editor = open();
    auto& standard = editor->getGui()->getStandard();
    // Handles the requests left over from opening, so that the counts below start from a quiet
    // editor.
    dispatch();
    const int pagesBefore = standard.getNumPageRefreshes();
    const int headersBefore = standard.getNumHeaderRefreshes();

    // Seven posts and one engine request are made before anything is dispatched: one here, five on
    // the worker, one after it and one through the engine. All of them find the first still
    // waiting and must merge into a single page refresh.
    editor->postUpdateCommands();
    std::thread worker ([&editor] { for (int i = 0; i < 5; ++i) editor->postUpdateCommands(); });
    worker.join();
    editor->postUpdateCommands();
    engine().requestRefresh();
    dispatch();

    EXPECT_EQ (standard.getNumPageRefreshes() - pagesBefore, 1);
    // The page refresh brings the header with it; the second message finds nothing to do.
    EXPECT_EQ (standard.getNumHeaderRefreshes() - headersBefore, 1);
    EXPECT_FALSE (editor->isPageRefreshPending());
    EXPECT_FALSE (editor->isHeaderRefreshPending());

    // A header request alone forwards a header refresh and no page refresh.
    engine().requestHeaderRefresh();
    engine().requestHeaderRefresh();
    dispatch();
    EXPECT_EQ (standard.getNumPageRefreshes() - pagesBefore, 1);
    EXPECT_EQ (standard.getNumHeaderRefreshes() - headersBefore, 2);

    // The landed engine events ask for a page refresh too.
    for (auto notify : { &Loudness::notifyParametersReloaded, &Loudness::notifyAnalysisChanged, &Loudness::notifyStateChanged })
    {
        // Read anew for each event, and each event is dispatched before the next one, because
        // events waiting together would merge into one refresh.
        const int pages = standard.getNumPageRefreshes();
        (engine().*notify)();
        dispatch();
        EXPECT_EQ (standard.getNumPageRefreshes() - pages, 1);
    }
}

TEST_F (EditorFixture, ControlWithADigitTogglesTheSnapshotOptionOfItsPanel)
{
    const auto editor = open();
    using M = juce::ModifierKeys;

    struct Case
    {
        int modifiers;
        int key;
        int toggled; // -1: the key is not used
    };

    // Control alone switches the enable option, with Shift the show option and with Alt the fill
    // option. The digits 1 to 3 choose source, target and output. The last three rows must be left
    // unused: both extra modifiers together, no modifier, and a digit without a panel.
    const Case cases[] = {
        { M::ctrlModifier, '1', PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC },
        { M::ctrlModifier, juce::KeyPress::numberPad2, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG },
        { M::ctrlModifier, '3', PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT },
        { M::ctrlModifier | M::shiftModifier, '1', PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC },
        { M::ctrlModifier | M::shiftModifier, '2', PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG },
        { M::ctrlModifier | M::altModifier, '1', PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC },
        { M::ctrlModifier | M::altModifier, juce::KeyPress::numberPad3, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT },
        { M::ctrlModifier | M::shiftModifier | M::altModifier, '1', -1 },
        { 0, '1', -1 },
        { M::ctrlModifier, '4', -1 },
    };

    for (const auto& c : cases)
    {
        std::vector<bool> before;
        // Relies on the snapshot options being consecutive parameters, from ENABLE_SRC to
        // SHOW_OUT. The values are read anew for each case because the earlier cases have already
        // toggled some.
        for (int i = PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC; i <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT; ++i)
            before.push_back (engine().getBool (i));

        const bool used = editor->keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.modifiers), 0));
        EXPECT_EQ (used, c.toggled != -1) << c.key << " " << c.modifiers;

        // Compares every option in the range, so a key that also switches a neighbour fails. For
        // an unused key `toggled` is -1, which no index equals, and all options must keep their
        // values.
        for (int i = PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC; i <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT; ++i)
            EXPECT_EQ (engine().getBool (i), i == c.toggled ? ! before[static_cast<size_t> (i - PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC)]
                                                            : before[static_cast<size_t> (i - PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC)])
                << c.key << " " << c.modifiers << " " << i;
    }
}

TEST_F (EditorFixture, TransportKeysDoNothingInThePlugInOrWhilePlaybackIsInactive)
{
    const auto editor = open();
    auto& state = processor.getPlaybackStateDefault();

    // The two turns separate the two reasons for refusing a key: first the plug-in, then the
    // program with nothing playing.
    for (const bool standalone : { false, true })
    {
        setPluginRunsStandalone (standalone);
        // The casts give all the entries one type, without which the list could not be deduced.
        for (const int key : { (int) 's', (int) 'x', (int) 'a', (int) 'd', juce::KeyPress::leftKey })
        {
            EXPECT_FALSE (editor->keyPressed (juce::KeyPress (key))) << key;
            // A value of -1 means that no seek is waiting.
            EXPECT_EQ (state.pendingSeek.load(), -1) << key;
        }
    }
    // The flag belongs to the whole process, so later tests would inherit it. The loop uses
    // EXPECT, not ASSERT, and therefore reaches this line even after a failure.
    setPluginRunsStandalone (false);
}

//==================================================================================================
// The A/B header

namespace
{
// The slot tests recognise a slot's content by the value of this one parameter.
constexpr int probe = PLUGIN_PARAM_FLOAT_DITHER_STRENGTH;

struct SlotFixture : EditorFixture
{
    void SetUp() override
    {
        editor = open();
        gui = editor->getGui();
        ASSERT_NE (gui, nullptr);
        ASSERT_NE (gui->getSlotButton (0), nullptr);
        defaultValue = engine().getFloat (probe);
        // Tries 0.25 above the default and goes below it if the limit gives the default back. In a
        // range of 0 to 1 with a default of 1, `up` is 1 again, so otherValue becomes 0.75 and
        // thirdValue, halfway between, 0.875. The tests need three different values.
        const float up = engine().clampFloat (probe, defaultValue + 0.25f);
        otherValue = up != defaultValue ? up : engine().clampFloat (probe, defaultValue - 0.25f);
        thirdValue = engine().clampFloat (probe, (defaultValue + otherValue) / 2.0f);
    }

    // The synchronous notification makes the GUI switch slots before this returns, so callers can
    // check at once. Selecting the slot whose button is already on changes no toggle state and so
    // notifies nobody.
    void select (int slot)
    {
        gui->getSlotButton (slot)->setToggleState (true, juce::sendNotificationSync);
    }

    // As a member of the derived fixture the editor is destroyed before the processor in the base.
    // `gui` belongs to the editor and is valid only as long as it is.
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGui* gui = nullptr;
    float defaultValue = 0.0f, otherValue = 0.0f, thirdValue = 0.0f;
};
} // namespace

TEST_F (SlotFixture, SwitchingSlotsStoresTheOldAndRecallsTheNew)
{
    ASSERT_NE (processor.getHostFloatParameter (probe), nullptr);
    engine().setFloat (probe, false, otherValue);

    select (1);
    EXPECT_EQ (processor.getABSlots().getActiveSlot(), 1);
    EXPECT_EQ (processor.getABSlots().getSlot (0).floats[probe], otherValue);
    // Slot 1 has not been edited yet, so recalling it brings the default back.
    EXPECT_EQ (engine().getFloat (probe), defaultValue);
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String::fromUTF8 ("A \xe2\x80\xb9 B"));

    select (0);
    EXPECT_EQ (engine().getFloat (probe), otherValue);
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String::fromUTF8 ("A \xe2\x80\xba B"));

    // The active slot again: nothing is stored or recalled.
    engine().setFloat (probe, false, thirdValue);
    // The handler is called directly because button 0 is already on and would send no
    // notification. thirdValue shows both possible mistakes: storing would put it into slot 0, and
    // recalling would replace it in the engine with otherValue.
    gui->buttonStateChanged (gui->getSlotButton (0));
    EXPECT_EQ (processor.getABSlots().getSlot (0).floats[probe], otherValue);
    EXPECT_EQ (engine().getFloat (probe), thirdValue);
}

TEST_F (SlotFixture, SlotCHidesTheCopyButtonAndKeepsItsText)
{
    // Starts from slot 1, whose caption differs from that of slot 0. A caption reset on the way to
    // slot 2 would otherwise go unnoticed.
    select (1);
    const auto text = gui->getCopyButton()->getButtonText();
    select (2);
    EXPECT_FALSE (gui->getCopyButton()->isVisible());
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), text);
    select (0);
    EXPECT_TRUE (gui->getCopyButton()->isVisible());
    EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String::fromUTF8 ("A \xe2\x80\xba B"));
}

TEST_F (SlotFixture, CopyFromAMakesBTheSameAndSelectsIt)
{
    engine().setFloat (probe, false, otherValue);
    // triggerClick only posts the click, so nothing has happened until the message loop runs.
    gui->getCopyButton()->triggerClick();
    dispatch (50);
    dispatch (50);

    const auto& slots = processor.getABSlots();
    EXPECT_EQ (slots.getActiveSlot(), 1);
    EXPECT_TRUE (gui->getSlotButton (1)->getToggleState());
    // Compares all the float values, not just the probe, because a copy has to take over the whole
    // slot.
    EXPECT_EQ (slots.getSlot (0).floats, slots.getSlot (1).floats);
    EXPECT_EQ (engine().getFloat (probe), otherValue);
}

TEST_F (SlotFixture, AnEngineResetSelectsSlotAAgainThroughCommandThree)
{
    select (2);
    auto& standard = gui->getStandard();
    // Each index differs from the 5, 1, 0, 0 expected after the reset, so every one of the four
    // has to be set back.
    standard.setTabIndices ({ 2, 2, 2, 2 });
    dispatch();
    // Counted after the dispatch, so a refresh caused by the tab change cannot pass for one caused
    // by the reset.
    const int pages = standard.getNumPageRefreshes();

    // The slot selection follows through the message loop, so it shows only after the dispatch.
    engine().reset (true, true, true);
    dispatch (50);

    EXPECT_EQ (processor.getABSlots().getActiveSlot(), 0);
    EXPECT_TRUE (gui->getSlotButton (0)->getToggleState());
    EXPECT_FALSE (gui->getSlotButton (2)->getToggleState());
    EXPECT_TRUE (gui->getCopyButton()->isVisible());
    EXPECT_EQ (standard.getTabIndices(), (std::array<int, 4> { 5, 1, 0, 0 }));
    EXPECT_GT (standard.getNumPageRefreshes(), pages);
}

TEST_F (SlotFixture, TheHeaderIsHiddenWhileTheVisualisationIsMaximisedOrTheTargetFrozen)
{
    auto& standard = gui->getStandard();
    // One condition holds at a time. The second turn also clears the first condition, so each is
    // shown to hide the header on its own.
    for (const auto [maximised, frozen] : { std::pair { true, false }, std::pair { false, true } })
    {
        standard.setVisualizationMaximized (maximised);
        standard.setBoundTargetFrozen (frozen);
        gui->updateHeaderVisibility();
        EXPECT_FALSE (gui->getHeaderLabel (0)->isVisible());
        EXPECT_FALSE (gui->getSlotButton (0)->isVisible());
        // Only the header goes away; the page below it stays.
        EXPECT_TRUE (standard.isVisible());
    }

    // The last turn already left the visualisation not maximised, so clearing this one condition
    // must be enough to bring the header back.
    standard.setBoundTargetFrozen (false);
    gui->updateHeaderVisibility();
    EXPECT_TRUE (gui->getHeaderLabel (0)->isVisible());
    EXPECT_TRUE (gui->getSlotButton (0)->isVisible());
}

TEST_F (SlotFixture, TheHeaderRowSitsRightAlignedWithLabelsInTheirRoleColours)
{
    // The positions below hold for this width only. The row is 415 wide and ends at the right
    // edge, so its first entry sits at 1024 - 415 = 609.
    ASSERT_EQ (gui->getWidth(), 1024);
    ASSERT_NE (gui->getHeaderRow(), nullptr);
    EXPECT_EQ (gui->getHeaderRow()->totalWidth(), 415);

    // [light/dark] gap [A][B][C][A > B] gap [Source][Target][Output]
    struct Expected
    {
        juce::Component* component;
        int x;
    };
    // The light/dark control is taken from the row itself, as its first entry.
    auto* lightDark = gui->getHeaderRow()->getEntries().front();
    // The slot buttons follow each other at steps of 29, with the copy button next at 775 + 29 =
    // 804. The labels are 54 apart, and the last one has the remaining 1024 - 970 = 54 to the
    // edge.
    const Expected expected[] = {
        { lightDark, 609 },
        { gui->getSlotButton (0), 717 },
        { gui->getSlotButton (1), 746 },
        { gui->getSlotButton (2), 775 },
        { gui->getCopyButton(), 804 },
        { gui->getHeaderLabel (0), 862 },
        { gui->getHeaderLabel (2), 916 },
        { gui->getHeaderLabel (3), 970 },
    };
    for (const auto& e : expected)
    {
        ASSERT_NE (e.component, nullptr);
        EXPECT_EQ (e.component->getX(), e.x) << e.component->getName();
        EXPECT_EQ (e.component->getY(), 5) << e.component->getName();
        EXPECT_EQ (e.component->getParentComponent(), gui) << e.component->getName();
    }

    auto& theme = engine().getLookAndFeelManager();
    // The header has no label for role 1, so the roles go from 0 to 2.
    for (const int role : { 0, 2, 3 })
        EXPECT_EQ (gui->getHeaderLabel (role)->findColour (juce::Label::textColourId), theme.colourFor (role)) << role;
    // If neighbouring labels shared a colour, the loop above would not notice them being swapped.
    EXPECT_NE (theme.colourFor (0), theme.colourFor (2));
    EXPECT_NE (theme.colourFor (2), theme.colourFor (3));
}

//==================================================================================================
// Transport keys of the stand-alone program on a playing file

namespace
{
struct PlayingFileFixture : EditorFixture
{
    void SetUp() override
    {
        // Set before the file is opened, so that the loading already reports to this receiver.
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (rate, 512);

        const auto file = folder.file ("seven-seconds.wav");
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created. If the creation fails the stream
        // still belongs to the unique_ptr, so it is released only after the check.
        stream.release();
        juce::AudioBuffer<float> samples (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        writer->writeFromAudioSampleBuffer (samples, 0, length);
        // Deleting the writer completes the WAV header and closes the file, which has to happen
        // before the processor opens it.
        writer.reset();

        processor.openAudioFiles (juce::StringArray (file.getFullPathName()));
        ASSERT_EQ (processor.getAudioFile()->getState(), AUDIO_FILE_STATE_LOADED);
        editor = open();
    }

    // Runs after a failed ASSERT as well, so the process-wide flag is not left on for the next
    // test.
    void TearDown() override { setPluginRunsStandalone (false); }

    // Rounds down to the start of a block, as the seeks under test do. With a block of 1000, the
    // last sample 335999 gives 335000. The lower limit of 1 prevents a division by zero.
    int aligned (int position)
    {
        const int block = std::max (1, processor.getLoudnessDefault().getBlockSizeSamples());
        return position / block * block;
    }

    static constexpr double rate = 48000.0;
    // Seven seconds are longer than one step of five and shorter than two, so the second step in
    // either direction reaches the limit.
    static constexpr int length = 7 * 48000;
    ScopedTempFolder folder { "editor-transport" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};
} // namespace

TEST_F (PlayingFileFixture, SeekKeysMoveFiveSecondsWithinTheFileOnlyInTheProgram)
{
    auto& state = processor.getPlaybackStateDefault();
    processor.getAudioFile()->startPlayback (state);
    ASSERT_TRUE (state.isActive());

    // The plug-in has no transport keys.
    const int before = state.pendingSeek.load();
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('d')));
    EXPECT_EQ (state.pendingSeek.load(), before);

    setPluginRunsStandalone (true);
    // Five seconds are 240000 samples, in a file of 336000.
    const int step = static_cast<int> (5 * rate);

    struct Case
    {
        int key;
        int expected; // pending seek after the key
    };
    // Each key starts from the position the one before it left, so the order counts. From 0, d
    // goes to 240000, and the next step would reach 480000 and is held at the last sample, 335999,
    // before rounding. Going back once leaves about 96000, and once more would be negative and is
    // held at 0. K and J show that a key at the limit is still used but moves nothing.
    const Case cases[] = {
        { 'd', aligned (step) },
        { juce::KeyPress::rightKey, aligned (length - 1) },
        { 'K', aligned (length - 1) },
        { 'a', aligned (aligned (length - 1) - step) },
        { juce::KeyPress::leftKey, 0 },
        { 'J', 0 },
    };

    for (const auto& c : cases)
    {
        // Reaching the end of the file by key must not end the playback, or the keys after it
        // would be refused.
        ASSERT_TRUE (state.isActive()) << c.key;
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress (c.key))) << c.key;
        EXPECT_EQ (state.pendingSeek.load(), c.expected) << c.key;
    }

    // x stops and rewinds.
    state.pendingSeek = aligned (step);
    // The position was moved away from 0 just before, because J had already left it there and the
    // rewind could not be seen.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('x')));
    EXPECT_EQ (state.pendingSeek.load(), 0);
}
