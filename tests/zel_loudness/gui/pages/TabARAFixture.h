#pragma once

// An ARA document on the in-process host with two clips on one track, the second bound by none,
// and the processor's editor open on the first: the settings tab's tests start from it.

#include "../../ara/AraTaskHost.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

struct TabARAFixture : testing::Test
{
    TabARAFixture()
    {
        secondRef = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
        second = AraTestHost::target<LoudnessARAPlaybackRegion> (secondRef);
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (h.processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    ~TabARAFixture() override { editor.reset(); }

    juce::TextButton& primary() const { return *gui->getHeaderButton (LoudnessGuiStandard::primaryActionButton); }
    juce::TextButton& secondary() const { return *gui->getHeaderButton (LoudnessGuiStandard::secondaryActionButton); }

    // Runs the refreshes the editor was asked for, as its command messages would, until a refresh
    // asks for no further one.
    void runPostedRefreshes() const
    {
        for (int i = 0; i < 4 && (editor->isPageRefreshPending() || editor->isHeaderRefreshPending()); ++i)
            editor->handleCommandMessage (0);
    }
    // The tab's poll asks for both refreshes; the standard GUI's own tick asks for the header
    // alone when controls changed, so only the page request tells that the poll asked.
    bool refreshPosted() const { return editor->isPageRefreshPending(); }

    // The processor binds the second clip on a thread of its own, as the host's model thread
    // binds when it takes the shown clip away.
    void bindSecondOnAnotherThread()
    {
        std::thread host ([this]
                          {
                              h.processor.setARATargetSelection (h.processor.getARATargetMode(), second);
                              h.processor.getARASelection().bindChosenTarget (nullptr);
                          });
        host.join();
    }

    AraTaskHost h;
    ARA::ARAPlaybackRegionRef secondRef {};
    LoudnessARAPlaybackRegion* second = nullptr;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
};
