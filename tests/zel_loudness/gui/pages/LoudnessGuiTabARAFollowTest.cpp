// An editor that leaves alone an engine the processor stopped driving before the editor followed,
// also once the host destroyed it: in its header, pages and move, its controls' handlers, its
// preset manager's saves and a running update check's notices; the document remembers as gone no
// engine but the one an editor still shows, and an editor closes while the host's thread tells
// the document's end. The theme of the engine an editor showed stays until it follows, and then
// none of its components, nor any window opened from it, draws with it.
#include "TabARAFixture.h"

#include "../../ara/AraCommittedModification.h"
#include "../../ara/AraTaskHost.h"

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARADocument.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/presets/LoudnessPresetManager.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessHeldARATarget.h"

#include "MessageDispatch.h"
#include "MouseEvents.h"
#include "ProgressWait.h"
#include "QuietProgress.h"
#include "ScopedPresetRules.h"
#include "ScopedReleaseQuarantine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>


namespace
{
// Every parameter value of an engine, to tell whether anything wrote it.
std::vector<float> parameterValues (const Loudness& engine)
{
    std::vector<float> values;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        values.push_back (engine.getFloat (i));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        values.push_back (static_cast<float> (engine.getInt (i)));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        values.push_back (engine.getBool (i) ? 1.0f : 0.0f);
    return values;
}

// Runs the action of the first item of menu (submenus included) with the given text.
bool chooseMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
        if (const auto& item = items.getItem(); item.text == text && item.action)
        {
            item.action();
            return true;
        }
    return false;
}

// Runs the action of the first enabled item of menu that is not ticked: a choice that changes.
bool chooseUntickedItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
        if (const auto& item = items.getItem(); item.isEnabled && ! item.isTicked && item.action)
        {
            item.action();
            return true;
        }
    return false;
}

// The controls of the editor whose handlers write the engine it shows, each used as the user's
// click, choice or drag calls its handler.
struct ControlUse
{
    const char* control;
    std::function<void (LoudnessGuiStandard&)> use;
};

std::vector<ControlUse> controlUses()
{
    return {
        { "the loudness-type selector",
          [] (LoudnessGuiStandard& gui)
          {
              auto& box = *gui.getLoudnessTypeCombo();
              box.setSelectedId (box.getSelectedId() == 3 ? 5 : 3, juce::sendNotificationSync);
          } },
        { "the channel-link button", [] (LoudnessGuiStandard& gui) { gui.getChannelLinkButton()->onClick(); } },
        { "the Bypass output button", [] (LoudnessGuiStandard& gui) { gui.getOutputTypeButton (1)->onClick(); } },
        { "the analyse-all button",
          [] (LoudnessGuiStandard& gui) { gui.getHeaderButton (LoudnessGuiStandard::analyzeAllButton)->onClick(); } },
        { "the dark-mode switch", [] (LoudnessGuiStandard& gui) { gui.getComponents().getPreferDarkButton().onClick(); } },
        { "the threshold-link button",
          [] (LoudnessGuiStandard& gui)
          { gui.findOrCreateIconButton (boolParameterLabel (PLUGIN_PARAM_BOOL_THRESHOLD_LINK), "<sync_disabled>", "").onClick(); } },
        { "a drag of the source range slider",
          [] (LoudnessGuiStandard& gui)
          {
              auto& slider = gui.getRanges().getSourceLufsSlider();
              slider.setMinAndMaxValues (-40.0 - slider.getMinValue() / 100.0, -20.0, juce::sendNotificationSync);
          } },
        { "a drag of the bound output-gain slider",
          [] (LoudnessGuiStandard& gui)
          {
              auto& slider = *gui.getComponents().getSlider (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
              slider.setValue (slider.getValue() > 0.0 ? slider.getValue() - 1.5 : slider.getValue() + 1.5, juce::sendNotificationSync);
          } },
        { "a choice in the bound limiter-mode box",
          [] (LoudnessGuiStandard& gui)
          {
              auto& box = *gui.getComponents().getComboBox (PLUGIN_PARAM_INT_LIMITER_MODE);
              box.setSelectedItemIndex (box.getSelectedItemIndex() == 0 ? 1 : 0, juce::sendNotificationSync);
          } },
        { "a click on the bound range-per-panel toggle",
          [] (LoudnessGuiStandard& gui)
          {
              auto& toggle = *gui.getComponents().getButton (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
              toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
          } },
        { "a toggle of the visualiser menu",
          [] (LoudnessGuiStandard& gui) { chooseMenuItem (gui.buildVisualizerPopupMenu(), "Show axis lines"); } },
        { "a toggle of the snapshots menu",
          [] (LoudnessGuiStandard& gui) { chooseMenuItem (gui.buildSnapshotsPopupMenu(), "Fill snapshot"); } },
    };
}

// Stands in for the update service: answers with an empty feed after running during, as the
// host's thread may act while the check waits for the network.
struct HostActingFetcher : LoudnessUpdateFetcher
{
    Response fetch (const juce::String&, const Limits&, const ShouldExit&) override
    {
        if (during)
            during();
        return { R"({"projects":[]})", {} };
    }

    std::function<void()> during;
};

struct StateNotices : LoudnessListener
{
    void stateChanged() override { ++count; }
    int count = 0;
};

// The components of the tree under root (root included) that draw with a theme of manager, or
// with another manager's theme when shown is false. Only the addresses are compared.
int componentsThemedBy (juce::Component& root, const void* manager, bool shown = true)
{
    int count = 0;
    if (auto* theme = dynamic_cast<PluginLookAndFeel*> (&root.getLookAndFeel()))
        count += (&theme->getManager() == manager) == shown ? 1 : 0;
    for (auto* child : root.getChildren())
        count += componentsThemedBy (*child, manager, shown);
    return count;
}
// The editor's parameter controls that draw with manager's theme (with null, with any manager's),
// those no page places among them.
int controlsThemedBy (LoudnessAudioProcessorEditor& shown, const void* manager)
{
    auto& controls = shown.getGui()->getStandard().getComponents();
    int count = 0;
    const auto countIn = [&count, manager] (juce::Component* control)
    {
        if (control != nullptr)
            if (auto* theme = dynamic_cast<PluginLookAndFeel*> (&control->getLookAndFeel()))
                count += manager == nullptr || &theme->getManager() == manager ? 1 : 0;
    };
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        countIn (controls.getSlider (i));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        countIn (controls.getComboBox (i));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        countIn (controls.getButton (i));
    return count;
}
} // namespace

TEST_F (TabARAFixture, UntilTheEditorFollowsABindingMadeOnAnotherThreadItsHeaderLeavesTheEngineItStillNames)
{
    // Another thread rebinds the processor (as the host's model thread does when it takes the
    // shown clip away): the editor follows only with its next message, and until then its copy
    // names an engine the processor no longer drives, which may be freed by then. The preset
    // box's choice and the header's actions must leave it alone meanwhile.
    const ScopedPresetRules rules;
    auto* clipEngine = &h.clip->getLoudness();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);
    bindSecondOnAnotherThread();
    ASSERT_EQ (h.processor.getLoudness(), &second->getLoudness());
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);

    auto& box = *gui->getHeaderCombo (LoudnessGuiStandard::presetCombo);
    int number = 0;
    for (int i = 0; i < box.getNumItems() && number == 0; ++i)
        if (box.getItemText (i) != "Full Reset" && box.getItemId (i) != gui->getCurrentPresetId())
            number = box.getItemId (i);
    ASSERT_GT (number, 0);
    const auto clipState = LoudnessStateSerializationCommon (clipEngine).writeParameterState (0);
    gui->selectPresetByNumber (juce::String (number));
    EXPECT_NE (gui->getCurrentPresetId(), number) << "the preset loaded on the engine the editor no longer shows";
    gui->updateHeaderActions();
    secondary().triggerClick();
    EXPECT_TRUE (clipState.isEquivalentTo (LoudnessStateSerializationCommon (clipEngine).writeParameterState (0)))
        << "a choice reached the engine the editor no longer shows";

    // Once it follows, the header works on the engine the processor drives.
    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    gui->selectPresetByNumber (juce::String (number));
    EXPECT_EQ (gui->getCurrentPresetId(), number);
}

TEST_F (TabARAFixture, UntilTheEditorFollowsABindingMadeOnAnotherThreadItsPagesLeaveTheEngineItStillNames)
{
    // As above: the page refresh must not read the engine the editor still names either. That
    // engine turns to mini mode, in which a refresh that read it would show no page.
    auto* clipEngine = &h.clip->getLoudness();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);
    bindSecondOnAnotherThread();
    ASSERT_EQ (h.processor.getLoudness(), &second->getLoudness());
    const int shownLayout = gui->getLayoutCode();
    ASSERT_NE (shownLayout, LoudnessGuiTab::layoutNone);

    clipEngine->setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true, false);
    editor->postUpdateCommands();
    runPostedRefreshes();
    gui->timerCallback();
    EXPECT_EQ (gui->getLayoutCode(), shownLayout) << "a page refresh read the engine the editor no longer shows";

    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    EXPECT_EQ (gui->getLayoutCode(), shownLayout);
}

// The host's model thread destroys the clip the editor shows (with the clip or the whole
// document): the processor lets go of it there and then, the ARA library frees it with its engine,
// and the editor, still naming that engine, follows only with its next message. The clip's memory
// is held back, so that a follow that still leaves the engine's listener lists writes into it
// instead of into memory the allocator handed out again.
void expectTheFollowLeavesTheDestroyedEngineAlone (TabARAFixture& f, const std::function<void()>& hostEdit)
{
    auto& processor = f.h.processor;
    auto* clipEngine = &f.h.clip->getLoudness();
    ASSERT_EQ (f.gui->getInterfaces().engine, clipEngine);

    // The clip's theme, which the editor's components draw with until they follow.
    const void* clipTheme = &clipEngine->getLookAndFeelManager();
    const int themed = componentsThemedBy (*f.editor, clipTheme);
    ASSERT_GT (themed, 0);

    const ScopedReleaseQuarantine quarantine (clipEngine);
    std::thread host (hostEdit);
    host.join();
    ASSERT_TRUE (quarantine.watchedReleased());
    ASSERT_TRUE (quarantine.isComplete());
    ASSERT_NE (processor.getLoudness(), clipEngine);
    ASSERT_EQ (f.gui->getInterfaces().engine, clipEngine) << "the editor follows with its next message";
    EXPECT_EQ (componentsThemedBy (*f.editor, clipTheme), themed)
        << "the clip's theme went on the host's thread while the editor's components drew with it";
    f.editor->createComponentSnapshot (f.editor->getLocalBounds());

    f.editor->handleCommandMessage (5);
    EXPECT_FALSE (quarantine.watchedWrittenAfterRelease()) << "the editor's move reached the destroyed engine";
    EXPECT_FALSE (quarantine.anyReleasedTwice());
    EXPECT_EQ (f.gui->getInterfaces().engine, processor.getLoudness());
    EXPECT_EQ (f.gui->getInterfaces().audioFile, processor.getAudioFile());
    EXPECT_EQ (componentsThemedBy (*f.editor, &processor.getLoudness()->getLookAndFeelManager(), false), 0)
        << "a component of the editor kept another engine's theme";
}

TEST_F (TabARAFixture, AnEditorThatFollowsOnlyOnceTheHostDestroyedTheShownClipLeavesItsEngineAlone)
{
    expectTheFollowLeavesTheDestroyedEngineAlone (*this, [this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
}

TEST_F (TabARAFixture, AnEditorThatFollowsOnlyOnceTheHostClosedTheDocumentLeavesTheClipsEngineAlone)
{
    h.view.reset();
    expectTheFollowLeavesTheDestroyedEngineAlone (*this, [this] { h.host.destroyController(); });
}

//==================================================================================================
// The controls' own handlers and a running update check, while the editor has not yet followed.

TEST_F (TabARAFixture, UntilTheEditorFollowsABindingMadeOnAnotherThreadItsControlsLeaveTheEngineItStillNames)
{
    // A click, a choice or a drag in the interval before the editor follows is meant for the
    // engine it shows, which the processor no longer drives: nothing acts on it, nor on the
    // processor's new engine, which the controls do not show yet.
    auto* clipEngine = &h.clip->getLoudness();
    auto* secondEngine = &second->getLoudness();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);
    const auto openedBefore = gui->buildDynamicsPopupMenu();
    bindSecondOnAnotherThread();
    ASSERT_EQ (h.processor.getLoudness(), secondEngine);

    for (const auto& c : controlUses())
    {
        const auto clipBefore = parameterValues (*clipEngine);
        const auto secondBefore = parameterValues (*secondEngine);
        c.use (*gui);
        EXPECT_EQ (parameterValues (*clipEngine), clipBefore) << c.control << " acted on the engine the editor no longer drives";
        EXPECT_EQ (parameterValues (*secondEngine), secondBefore) << c.control << " acted on an engine it does not show";
    }
    EXPECT_EQ (gui->buildVisualizerPopupMenu().getNumItems(), 0) << "a menu opened meanwhile showed the engine it still names";
    const auto clipBefore = parameterValues (*clipEngine);
    ASSERT_TRUE (chooseUntickedItem (openedBefore));
    EXPECT_EQ (parameterValues (*clipEngine), clipBefore) << "a choice in a menu opened before reached the engine it showed";

    // Once the editor follows, each of them works on the engine the processor drives.
    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, secondEngine);
    for (const auto& c : controlUses())
    {
        const auto before = parameterValues (*secondEngine);
        c.use (*gui);
        EXPECT_NE (parameterValues (*secondEngine), before) << c.control << " does nothing once the editor followed";
    }
}

TEST_F (TabARAFixture, AControlUsedAfterTheHostDestroyedTheShownClipLeavesItsEngineAlone)
{
    auto* clipEngine = &h.clip->getLoudness();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);

    const ScopedReleaseQuarantine quarantine (clipEngine);
    std::thread host ([this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
    host.join();
    ASSERT_TRUE (quarantine.watchedReleased());
    ASSERT_TRUE (quarantine.isComplete());
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine) << "the editor follows with its next message";

    for (const auto& c : controlUses())
    {
        c.use (*gui);
        EXPECT_FALSE (quarantine.watchedWrittenAfterRelease()) << c.control << " wrote into the destroyed engine";
    }

    editor->handleCommandMessage (5);
    EXPECT_FALSE (quarantine.anyReleasedTwice());
    EXPECT_EQ (gui->getInterfaces().engine, h.processor.getLoudness());
}

// The check's window-less form runs its job on this thread; its notice after the fetch finds
// the host's thread acted meanwhile, before the editor followed. That notice reaches neither the
// engine the editor no longer drives nor, when the host destroyed it, its listeners, which went
// with it (held back here, so that a call through them would still count).
void expectTheUpdateCheckLeavesTheEngineAlone (TabARAFixture& f, const std::function<void()>& hostAction)
{
    auto* clipEngine = &f.h.clip->getLoudness();
    ASSERT_EQ (f.gui->getInterfaces().engine, clipEngine);
    StateNotices clipNotices;
    clipEngine->addListener (&clipNotices);

    const ScopedReleaseQuarantine quarantine (clipEngine);
    HostActingFetcher fetcher;
    int noticesAtFetch = -1;
    fetcher.during = [&]
    {
        noticesAtFetch = clipNotices.count;
        std::thread host (hostAction);
        host.join();
    };
    const auto receiver = quietProgressReceiver();
    LoudnessUpdateChecker::Options options;
    options.fetcher = &fetcher;
    options.receiver = &receiver;
    f.gui->setUpdateCheckOptions (options);

    f.gui->checkForUpdates();
    ASSERT_GE (noticesAtFetch, 1) << "the check told the shown engine that it started";
    EXPECT_EQ (clipNotices.count, noticesAtFetch) << "the check's end reached the engine the editor no longer drives";
    EXPECT_TRUE (f.gui->getUpdateRows().empty()) << "the check itself ran to its end";

    // Once the editor follows, the next check tells the engine the processor drives.
    f.editor->handleCommandMessage (5);
    auto* driven = f.h.processor.getLoudness();
    ASSERT_EQ (f.gui->getInterfaces().engine, driven);
    StateNotices drivenNotices;
    driven->addListener (&drivenNotices);
    fetcher.during = {};
    f.gui->checkForUpdates();
    EXPECT_EQ (drivenNotices.count, 2);
    driven->removeListener (&drivenNotices);

    if (! quarantine.watchedReleased())
        clipEngine->removeListener (&clipNotices);
    EXPECT_FALSE (quarantine.watchedWrittenAfterRelease());
}

TEST_F (TabARAFixture, AnUpdateCheckEndingAfterAnotherThreadsBindingTellsOnlyTheEngineTheEditorFollows)
{
    expectTheUpdateCheckLeavesTheEngineAlone (*this, [this] { bindSecondOnAnotherThread(); });
}

TEST_F (TabARAFixture, AnUpdateCheckEndingAfterTheHostDestroyedTheShownClipLeavesItsEngineAlone)
{
    expectTheUpdateCheckLeavesTheEngineAlone (*this, [this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
}

TEST_F (TabARAFixture, TheDocumentRemembersAsGoneOnlyTheEngineTheEditorStillShowsHoweverManyClipsGo)
{
    // A long session makes and destroys clips by the thousand on the host's model thread. Those
    // nobody shows leave nothing behind; the clip the editor shows, destroyed before the editor
    // follows, stays known as gone through any number of others, until the editor follows.
    auto* document = h.source->getLoudnessDocument();
    const auto clipsComeAndGo = [this]
    {
        std::thread host ([this]
                          {
                              std::vector<ARA::ARAPlaybackRegionRef> passing;
                              for (int i = 0; i < 48; ++i)
                                  passing.push_back (h.host.createClip (h.modificationRef, h.trackRef, "passing", 0.75, 0.25));
                              h.host.edit ([&]
                                           {
                                               for (const auto clip : passing)
                                                   h.host.destroyClip (clip);
                                           });
                          });
        host.join();
    };

    clipsComeAndGo();
    EXPECT_EQ (document->getRetiredEngineCount(), 0u) << "engines nobody showed are remembered";

    auto* clipEngine = &h.clip->getLoudness();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);
    bindSecondOnAnotherThread();
    std::thread host ([this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
    host.join();
    clipsComeAndGo();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine) << "the editor follows with its next message";
    EXPECT_TRUE (LoudnessHeldARATarget (h.processor).hasGone (clipEngine)) << "the engine the editor shows was forgotten";
    EXPECT_EQ (document->getRetiredEngineCount(), 1u);

    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    EXPECT_EQ (document->getRetiredEngineCount(), 0u) << "the engine nobody shows any more is still remembered";
}

TEST_F (TabARAFixture, UntilTheEditorFollowsABindingMadeOnAnotherThreadThePresetManagerStoresNothingOfTheEngineItStillNames)
{
    // The engine the editor still names may be one the host destroyed meanwhile: a save of the
    // default in the interval stores nothing, and once the editor follows it stores the engine it
    // then shows. No message runs in between, which would let the editor follow.
    const ScopedPresetRules rules;
    auto& store = LoudnessPresetStore::instance();
    gui->openPresetManager (PRESET_TYPE_PRESET);
    auto& manager = gui->getPresetManager (PRESET_TYPE_PRESET)->getManager();
    store.setDefaultPreset ({});
    ASSERT_EQ (gui->getInterfaces().engine, &h.clip->getLoudness());
    bindSecondOnAnotherThread();

    manager.saveAsDefault();
    EXPECT_FALSE (store.getDefaultPreset().isObject()) << "the default was saved of the engine the editor no longer drives";

    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    manager.saveAsDefault();
    EXPECT_TRUE (store.getDefaultPreset().isObject()) << "nothing is saved once the editor followed";
    store.setDefaultPreset ({});
}

TEST_F (TabARAFixture, TheEditorClosesWhileTheHostsThreadTellsTheDocumentsEnd)
{
    // A listener the document tells after the processor and before the editor's pages: the host's
    // thread is inside the document's notice of its end, past the processor, while the editor
    // closes. The pages hear the document through the processor, so the close waits for nothing
    // of the document, which goes once its notice ends.
    struct NoticeHeld : LoudnessARADocumentListener
    {
        void araDocumentWillBeDestroyed() override
        {
            told = true;
            closedMeanwhile = ProgressWait::polling ([this] { return closed.load(); });
        }
        std::atomic<bool> told { false }, closed { false };
        bool closedMeanwhile = false;
    } held;

    editor.reset();
    auto* document = h.processor.getARADocument();
    ASSERT_NE (document, nullptr);
    document->addDocumentListener (&held);
    editor.reset (static_cast<LoudnessAudioProcessorEditor*> (h.processor.createEditor()));

    std::thread host ([this] { h.host.destroyController(); });
    ASSERT_TRUE (ProgressWait::polling ([&held] { return held.told.load(); }));
    editor.reset();
    held.closed = true;
    host.join();
    EXPECT_TRUE (held.closedMeanwhile) << "the editor's close waited for the document's notice";
    EXPECT_EQ (h.processor.getARADocument(), nullptr);
}

// A page themes its components as it builds them, and hidden ones keep that theme until their
// page builds again: once the editor follows a binding, every component draws with the theme of
// the engine it shows, so that the clip shown before can go (here, on the message thread).
TEST_F (TabARAFixture, OnceTheEditorFollowsNoneOfItsComponentsDrawsWithTheThemeOfTheClipItShowedBefore)
{
    gui->getARATargetCombo (1)->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (h.processor.getARATargetAttached(), second);
    ASSERT_EQ (gui->getInterfaces().engine, &second->getLoudness());
    EXPECT_EQ (componentsThemedBy (*editor, &second->getLoudness().getLookAndFeelManager(), false), 0);

    // The checked build's framework asserts when a theme goes while a component still draws with it.
    h.host.edit ([this] { h.host.destroyClip (h.clipRef); });
}

//==================================================================================================
// The windows opened from the editor are no part of its tree: the preset manager, the dialog it
// asks a name in, the menu of that dialog's field. They draw with the theme of the clip shown when
// they opened, which goes once the editor follows away from it; they move with the follow.

namespace
{
// The open menu window on the desktop, if any.
juce::Component* desktopMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu")
            return window;
    return nullptr;
}

// The components of every window on the desktop that draw with a theme of manager.
int desktopComponentsThemedBy (const void* manager)
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        count += componentsThemedBy (*desktop.getComponent (i), manager);
    return count;
}
} // namespace

TEST_F (TabARAFixture, OnceTheEditorFollowsAwayFromADestroyedClipTheWindowsOpenedFromItDrawWithTheThemeItShows)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const ScopedPresetRules rules;
    auto* clipEngine = &h.clip->getLoudness();
    const void* clipTheme = &clipEngine->getLookAndFeelManager();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine);

    // A window of another editor, with a theme of its own.
    PluginLookAndFeelManager otherTheme;
    const auto otherWindow = otherTheme.createAlertWindow (1, juce::MessageBoxIconType::NoIcon, "Elsewhere", {}, "OK", {}, nullptr);
    ASSERT_TRUE (otherWindow->isOnDesktop());

    gui->openPresetManager (PRESET_TYPE_PRESET);
    auto* holder = gui->getPresetManager (PRESET_TYPE_PRESET);
    ASSERT_NE (holder, nullptr);
    holder->getManager().savePresetDialog();
    auto* nameDialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (nameDialog, nullptr);
    juce::Component::SafePointer<juce::Component> dialog (nameDialog);

    // A click into the name field, then a right-click: the field's menu opens on the desktop.
    auto& field = *nameDialog->getTextEditor ("text");
    field.mouseUp (mouseEventAt (field, { 4.0f, 4.0f }));
    field.mouseDown (mouseEventAt (field, { 4.0f, 4.0f }, juce::ModifierKeys::rightButtonModifier));
    juce::Component::SafePointer<juce::Component> menu (desktopMenu());
    ASSERT_NE (menu, nullptr);

    struct Window
    {
        const char* name;
        juce::Component::SafePointer<juce::Component> window;
    };
    const Window windows[] { { "the preset manager", holder }, { "its name dialog", dialog }, { "its field's menu", menu } };
    for (const auto& w : windows)
    {
        ASSERT_TRUE (w.window->isOnDesktop()) << w.name;
        ASSERT_GT (componentsThemedBy (*w.window, clipTheme), 0) << w.name;
    }

    std::thread host ([this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
    host.join();
    ASSERT_EQ (gui->getInterfaces().engine, clipEngine) << "the editor follows with its next message";
    editor->handleCommandMessage (5);
    ASSERT_EQ (gui->getInterfaces().engine, h.processor.getLoudness());

    // A window left on the gone theme falls back to the framework's look (the checked build
    // asserts as the theme goes).
    const void* shownTheme = &h.processor.getLoudness()->getLookAndFeelManager();
    for (const auto& w : windows)
    {
        ASSERT_NE (w.window, nullptr) << w.name << " closed";
        EXPECT_GT (componentsThemedBy (*w.window, shownTheme), 0) << w.name << " lost its theme";
        EXPECT_EQ (componentsThemedBy (*w.window, shownTheme, false), 0) << w.name << " kept another theme";
        w.window->createComponentSnapshot (w.window->getLocalBounds());
    }
    EXPECT_EQ (desktopComponentsThemedBy (clipTheme), 0);
    EXPECT_EQ (&otherWindow->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&otherTheme.getLookAndFeel (1)))
        << "a window of another theme moved";

    juce::PopupMenu::dismissAllActiveMenus();
    dialog->exitModalState (0);
    EXPECT_TRUE (dispatchUntil ([&] { return dialog == nullptr && menu == nullptr; }));
}

TEST_F (TabARAFixture, TheWindowsOpenedFromAnEditorKeepTheClipsThemeUntilNoEditorShowsItAnyMore)
{
    // Two editors show the destroyed clip; the one the preset manager was opened from follows
    // first. The other's share keeps the theme, and so do the windows: that editor's follow
    // moves them.
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const ScopedPresetRules rules;
    const void* clipTheme = &h.clip->getLoudness().getLookAndFeelManager();
    std::unique_ptr<LoudnessAudioProcessorEditor> other (static_cast<LoudnessAudioProcessorEditor*> (h.processor.createEditor()));
    ASSERT_EQ (other->getGui()->getStandard().getInterfaces().engine, &h.clip->getLoudness());
    gui->openPresetManager (PRESET_TYPE_PRESET);
    juce::Component::SafePointer<juce::Component> holder (gui->getPresetManager (PRESET_TYPE_PRESET));
    ASSERT_NE (holder, nullptr);
    const int themed = componentsThemedBy (*holder, clipTheme);
    ASSERT_GT (themed, 0);

    const int editorControls = controlsThemedBy (*editor, nullptr);
    std::thread host ([this] { h.host.edit ([this] { h.host.destroyClip (h.clipRef); }); });
    host.join();
    editor->handleCommandMessage (5);
    const void* shownTheme = &h.processor.getLoudness()->getLookAndFeelManager();
    ASSERT_NE (shownTheme, clipTheme);
    ASSERT_NE (holder, nullptr);
    EXPECT_EQ (componentsThemedBy (*holder, clipTheme), themed) << "the window moved while another editor shows its theme";

    // A control left on a theme that went draws with the framework's own look.
    const int otherControls = controlsThemedBy (*other, nullptr);
    ASSERT_GT (controlsThemedBy (*other, clipTheme), 0);
    other->handleCommandMessage (5);
    ASSERT_NE (holder, nullptr);
    EXPECT_GT (componentsThemedBy (*holder, shownTheme), 0) << "the last editor to show the theme left the window on it";
    EXPECT_EQ (componentsThemedBy (*holder, shownTheme, false), 0);
    EXPECT_EQ (controlsThemedBy (*editor, shownTheme), editorControls) << "a parameter control no page places lost its theme";
    EXPECT_EQ (controlsThemedBy (*other, shownTheme), otherControls) << "a parameter control no page places lost its theme";
}
