#include "processor/PluginParameterDelivery.h"
#include "AudioThreadGuard.h"
#include "BareAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace
{
struct TwoParameters : BareAudioProcessor
{
    TwoParameters()
    {
        addParameter (first = new juce::AudioParameterFloat (juce::ParameterID { "first", 1 }, "First", 0.0f, 1.0f, 0.0f));
        addParameter (second = new juce::AudioParameterFloat (juce::ParameterID { "second", 1 }, "Second", 0.0f, 1.0f, 0.0f));
    }

    juce::AudioParameterFloat* first = nullptr;
    juce::AudioParameterFloat* second = nullptr;
};

// Records what it hears; one other thread's delivery parks inside it, holding the parameter's
// listener lock, until let go.
struct ParkingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override
    {
        if (std::this_thread::get_id() == parkOn.load())
        {
            // Once: a later thread may be given the same id.
            parkOn.store ({});
            parked.set_value();
            letGo.get_future().wait();
            return;
        }
        heard.store (value);
    }
    void parameterGestureChanged (int, bool) override {}

    std::atomic<std::thread::id> parkOn {};
    std::promise<void> parked, letGo;
    std::atomic<float> heard { -1.0f };
};
} // namespace

// Another thread tells the parameter's listeners (an edit in the editor, say) while the host's
// audio thread delivers its automation of it: the delivery sets the value without waiting, owes
// the listeners their news, and the next block tells them the newest value.
TEST (PluginParameterDelivery, AListenerLockHeldElsewhereOwesTheChangeInsteadOfWaiting)
{
    TwoParameters processor;
    ParkingListener listener;
    processor.first->addListener (&listener);
    PluginParameterDelivery delivery;
    delivery.prepare (processor.getParameters().size());

    std::thread edit ([&]
                      {
                          listener.parkOn.store (std::this_thread::get_id());
                          processor.first->setValueNotifyingHost (0.25f);
                      });
    listener.parked.get_future().wait();

    std::once_flag letGoOnce;
    const auto letTheEditGo = [&] { std::call_once (letGoOnce, [&] { listener.letGo.set_value(); }); };

    AudioThreadGuard guard;
    const auto deliverOnAudioThread = [&] (const std::function<void()>& work)
    {
        // A hang guard only: a delivery that waits for the parked edit ends when the edit goes.
        auto audio = std::async (std::launch::async, [&] { const AudioThreadGuard::Scope scope (guard); work(); });
        const bool ended = audio.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        if (! ended)
            letTheEditGo();
        return ended;
    };

    bool told = true;
    const bool ended = deliverOnAudioThread ([&] { told = delivery.deliver (*processor.first, 0.75f); });
    if (! ended)
        edit.join();
    ASSERT_TRUE (ended) << "the delivery waited for the listener lock another thread holds";
    EXPECT_FALSE (told);
    EXPECT_FLOAT_EQ (processor.first->get(), 0.75f) << "the value is the host's at once";
    EXPECT_EQ (listener.heard.load(), -1.0f);
    EXPECT_EQ (delivery.numOwed(), 1);

    // The other parameter's lock is free: its change is told now, the first stays owed.
    processor.second->addListener (&listener);
    ASSERT_TRUE (deliverOnAudioThread ([&]
                                       {
                                           delivery.deliver (*processor.second, 0.5f);
                                           delivery.tellOwed (processor.getParameters());
                                       }));
    EXPECT_FLOAT_EQ (listener.heard.load(), 0.5f);
    EXPECT_EQ (delivery.numOwed(), 1);

    letTheEditGo();
    edit.join();
    ASSERT_TRUE (deliverOnAudioThread ([&] { delivery.tellOwed (processor.getParameters()); }));
    EXPECT_FLOAT_EQ (listener.heard.load(), 0.75f) << "the owed listeners hear the newest value";
    EXPECT_EQ (delivery.numOwed(), 0);
    EXPECT_EQ (guard.firstOffence(), AudioThreadGuard::Offence::none) << guard.takeOffence();

    processor.first->removeListener (&listener);
    processor.second->removeListener (&listener);
}
