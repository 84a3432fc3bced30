#pragma once

// Watches the modal alert windows while a job runs in a modal loop on the message thread (job
// windows and the questions they ask): every alert seen, by title, and whether it was drawn with
// the expected look-and-feel each time it was looked at. An alert with the title to decline is
// dismissed with 0, as its second button would.
//
// It looks every 5 ms. A job window closes only on its own timer, 100 ms after it opened, and the
// timers that are due run soonest first, so every window is seen at least once.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

class ModalAlertProbe : private juce::Timer
{
public:
    explicit ModalAlertProbe (const juce::LookAndFeel& expectedLook, juce::String titleToDecline = {})
        : expected (expectedLook), declined (std::move (titleToDecline))
    {
        startTimer (5);
    }

    ~ModalAlertProbe() override { stopTimer(); }

    // Every title seen, with whether that alert always had the expected look-and-feel.
    const std::map<juce::String, bool>& getSeen() const noexcept { return seen; }

private:
    void timerCallback() override
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents(); ++i)
        {
            auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i));
            if (alert == nullptr)
                continue;

            const bool expectedLook = &alert->getLookAndFeel() == &expected;
            const auto [entry, added] = seen.emplace (alert->getName(), expectedLook);
            if (! added)
                entry->second = entry->second && expectedLook;

            if (declined.isNotEmpty() && alert->getName() == declined)
            {
                alert->exitModalState (0);
                return;
            }
        }
    }

    const juce::LookAndFeel& expected;
    const juce::String declined;
    std::map<juce::String, bool> seen;
};
