#include "standalone/PluginCapture.h"

#include "params/PluginParameterCatalogue.h"
#include "processor/PluginAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace
{
// The leading decimal number, 0 when there is none; beyond int it stops at int's ends.
int leadingInt (const std::string& text)
{
    const long value = std::strtol (text.c_str(), nullptr, 10);
    return static_cast<int> (std::clamp<long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool findOption (const std::vector<std::string>& argumentList, const std::string& option, std::string& value)
{
    for (const auto& argument : argumentList)
        if (PluginCommandLine::matchOption (argument, option, value))
            return true;
    value.clear();
    return false;
}

std::string valueOf (const std::vector<std::string>& argumentList, const std::string& option)
{
    std::string value;
    findOption (argumentList, option, value);
    return value;
}

bool present (const std::vector<std::string>& argumentList, const std::string& option)
{
    std::string value;
    return findOption (argumentList, option, value);
}

int truncatedCount (float value)
{
    if (! (std::abs (value) < 2.0e9f))
        return value > 0.0f ? std::numeric_limits<int>::max() : 0;
    return static_cast<int> (value);
}
} // namespace

PluginCapture::PluginCapture (const juce::String& title, std::vector<std::string> argumentList)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      arguments (std::move (argumentList))
{
    parseOptions (arguments);
}

PluginCapture::~PluginCapture()
{
    closeWindow();
}

void PluginCapture::activeWindowStatusChanged()
{
    juce::ResizableWindow::activeWindowStatusChanged();
}

void PluginCapture::sampleRateChanged (float)
{
}

//==================================================================================================
std::string PluginCapture::getOptionValue (const std::string& option) const
{
    return valueOf (arguments, option);
}

bool PluginCapture::hasOption (const std::string& option) const
{
    return present (arguments, option);
}

void PluginCapture::resetOptions()
{
    options = {};
}

void PluginCapture::parseOptions (const std::vector<std::string>& argumentList)
{
    resetOptions();
    options.inputPath = valueOf (argumentList, "--inputPath");
    options.sidechainPath = valueOf (argumentList, "--sidechainPath");
    options.outputPath = valueOf (argumentList, "--outputPath");
    options.exportPath = valueOf (argumentList, "--exportPath");
    options.backgroundDir = valueOf (argumentList, "--backgroundDir");
    options.backgroundFrameCount = leadingInt (valueOf (argumentList, "--backgroundFrameCount"));
    options.video = ! present (argumentList, "--novideo");
    options.videoWrite = ! present (argumentList, "--novideo-write");
    options.screenshot = present (argumentList, "--screenshot");
}

void PluginCapture::selectLayout (int layout)
{
    options.layoutEnabled[0] = false;
    if (juce::isPositiveAndBelow (layout, PluginCaptureOptions::layoutCount))
        options.layoutEnabled[static_cast<size_t> (layout)] = true;
}

//==================================================================================================
juce::Component* PluginCapture::showEditor (juce::Component* editor)
{
    if (editor == nullptr)
        return nullptr;

    const int width = editor->getWidth();
    const int height = editor->getHeight();

    setResizable (true, false);
    setResizeLimits (width, height, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    setBounds (50, 50, width, height);
    setContentOwned (editor, false);
    setContentComponentSize (width, height);
    setVisible (true);
    setTopLeftPosition (-width, -height);
    return editor;
}

void PluginCapture::closeWindow()
{
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }

    if (isOnDesktop())
        removeFromDesktop();
}

int PluginCapture::runEditor (const std::function<juce::Component*()>& create,
                              const std::function<void (juce::Component*)>& run, const std::function<int()>& finish)
{
    auto* editor = showEditor (create());
    if (editor == nullptr)
        return 0;

    run (editor);
    const int result = finish();
    closeWindow();
    return result;
}

void PluginCapture::recordComponentBounds (PluginCaptureCamera& camera, const char* name, juce::Point<float> position,
                                           juce::Point<float> size)
{
    if (! camera.enabled || name == nullptr || ! (position.x >= 0.0f) || ! (position.y >= 0.0f) || ! (size.x > 0.0f)
        || ! (size.y > 0.0f))
        return;

    const std::string key (name, std::strlen (name));
    const juce::Rectangle<float> bounds (position.x, position.y, size.x, size.y);

    for (auto& area : camera.focusAreas)
    {
        if (area.name == key)
        {
            area.bounds = bounds;
            area.secondsLeft = camera.holdSeconds;
            return;
        }
    }

    camera.focusAreas.push_back ({ key, bounds, camera.holdSeconds });
}

PluginHostPosition PluginCapture::readPlayHead (juce::AudioPlayHead* playHead)
{
    PluginHostPosition position;
    if (playHead == nullptr)
        return position;

    const auto info = playHead->getPosition();
    if (! info.hasValue())
        return position;

    position.isPlaying = info->getIsPlaying();
    if (const auto bpm = info->getBpm())
    {
        position.bpm = *bpm;
        position.hasBpm = true;
    }
    if (const auto samples = info->getTimeInSamples())
    {
        position.timeInSamples = *samples;
        position.hasTimeInSamples = true;
    }
    return position;
}

//==================================================================================================
void PluginCapture::addAutomationParameters (PluginAudioProcessor& processor,
                                             const std::function<void (const juce::String&)>& handler)
{
    parameters.watched.clear();

    for (int type = PluginCaptureAutomation::typeFloat; type <= PluginCaptureAutomation::typeBool; ++type)
    {
        for (int index = 0; index < PluginCaptureParameters::parameterCount (type); ++index)
        {
            const bool exposed = type == PluginCaptureAutomation::typeFloat ? processor.getHostFloatParameter (index) != nullptr
                                 : type == PluginCaptureAutomation::typeInt ? processor.getHostIntParameter (index) != nullptr
                                                                            : processor.getHostBoolParameter (index) != nullptr;
            if (exposed)
                parameters.watched.emplace_back (type, index);
        }
    }

    for (const auto& argument : arguments)
    {
        for (const auto& [type, index] : parameters.watched)
        {
            const auto prefix = std::string ("--") + parameterIdOfKind (type, index) + "=";
            if (argument.compare (0, prefix.size(), prefix) == 0)
                parameters.addRange (argument, type, index);
        }

        if (! parameters.parseEventOption (argument) && handler != nullptr)
            handler (juce::String::fromUTF8 (argument.c_str()));
    }
}

bool PluginCapture::processAutomation (PluginAudioProcessor& processor, float seconds, bool events,
                                       const EventHandler& handler)
{
    auto& store = processor.getParams();

    const auto get = [&store] (int type, int index)
    {
        switch (type)
        {
            case PluginCaptureAutomation::typeFloat: return index <= 206 ? store.getFloat (index) : 0.0f;
            case PluginCaptureAutomation::typeInt: return index <= 74 ? static_cast<float> (store.getInt (index)) : 0.0f;
            case PluginCaptureAutomation::typeBool: return index <= 86 && store.getBool (index) ? 1.0f : 0.0f;
            default: return 0.0f;
        }
    };
    const auto set = [&store] (int type, int index, float value) { store.setByKind (type, index, value); };

    const auto action = [this, &handler] (PluginCaptureAutomation::Range& range, float time)
    {
        if (range.type == PluginCaptureAutomation::typeEvent)
        {
            switch (range.index)
            {
                case PluginCaptureAutomation::terminate:
                    range.type = PluginCaptureAutomation::typeDone;
                    return false;
                case PluginCaptureAutomation::sampleRate:
                    range.type = PluginCaptureAutomation::typeDone;
                    parameters.sampleRate = range.to;
                    sampleRateChanged (range.to);
                    return true;
                case PluginCaptureAutomation::loop:
                    range.type = PluginCaptureAutomation::typeDone;
                    parameters.loopCount = truncatedCount (range.to);
                    return true;
                default:
                    break;
            }
        }

        return handler != nullptr ? handler (range, time) : true;
    };

    return parameters.processAutomation (seconds, events, get, set, action);
}

//==================================================================================================
bool PluginCapture::processFile (juce::AudioProcessor& processor, const PluginCaptureAudioFile::Callbacks& callbacks)
{
    const bool processed = audioFile.processFiles (options, parameters.loopCount, processor, callbacks);

    if (! processed && audioFile.getLastError().isNotEmpty())
        std::cerr << audioFile.getLastError() << std::flush;

    return processed;
}
