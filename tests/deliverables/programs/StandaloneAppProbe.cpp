// The stand-alone program's own application, window and holder classes around the product's
// processor, as the program starts them, with a processor that counts the processors and editors
// made. After the start it answers one question given as "--probe=<name>", prints what it saw as
// "key=value" lines and quits as the program quits:
//   keep:  a changed parameter, the state remembered, then rebuildProcessor (false, action);
//   reset: a changed parameter, the state remembered, then the application's resetToDefaults.
// Before the window exists it asks rebuildProcessor once, which has nothing to rebuild.

#include "LoudnessEditorWiring.h"
#include "params/PluginParameterCatalogue.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginStandaloneFilterApp.h"
#include "standalone/PluginStandaloneFilterWindow.h"
#include "util/PluginHostKind.h"

#include <iostream>

namespace
{
int processorsMade = 0;
int processorsAlive = 0;
int editorsMade = 0;

class CountingProcessor : public LoudnessAudioProcessor
{
public:
    CountingProcessor()
    {
        ++processorsMade;
        ++processorsAlive;
    }

    ~CountingProcessor() override { --processorsAlive; }

    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorsMade;
        return LoudnessAudioProcessor::createEditor();
    }
};

template <typename Value>
void report (const char* key, const Value& value)
{
    std::cout << key << "=" << std::boolalpha << value << "\n" << std::flush;
}

class ProbeApp : public PluginStandaloneFilterApp
{
public:
    // As the program: decided before the first parameter store exists.
    ProbeApp()
    {
        setPluginRunsStandalone (true);
        installLoudnessEditors();
    }

    const juce::String getApplicationName() override { return "ZEL Vantorin Probe"; }

    void initialise (const juce::String& commandLine) override
    {
        bool actionRan = false;
        const auto early = rebuildProcessor (false, [&actionRan]
        {
            actionRan = true;
            return juce::String ("ran");
        });
        report ("withoutWindow", early.getErrorMessage());
        report ("withoutWindowActionRan", actionRan);

        PluginStandaloneFilterApp::initialise (commandLine);
        if (getWindow() == nullptr)
            return;

        report ("started.processors", processorsMade);
        report ("started.editors", editorsMade);
        report ("started.x", getWindow()->getX());
        report ("started.y", getWindow()->getY());

        const juce::ArgumentList args ({}, getCommandLineParameterArray());
        const auto probe = args.getValueForOption ("--probe");
        juce::MessageManager::callAsync ([this, probe]
        {
            answer (probe);
            systemRequestedQuit();
        });
    }

private:
    PluginParams* params() const
    {
        auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getProcessor());
        return processor != nullptr ? &processor->getParams() : nullptr;
    }

    void answer (const juce::String& probe)
    {
        const int attack = findFloatParameter ("attackMs");
        params()->setFloat (attack, false, 120.0f);
        report ("changed.attackMs", params()->getFloat (attack));
        getPluginHolder()->savePluginState();
        report ("changed.remembered", getSettings().containsKey ("filterState"));

        if (probe == "keep")
        {
            bool sawProcessor = true, sawEditor = true;
            const auto result = rebuildProcessor (false, [&]
            {
                sawProcessor = getProcessor() != nullptr;
                sawEditor = getWindow()->getContentComponent() != nullptr;
                return juce::String ("the action's text");
            });
            report ("rebuilt.result", result.getErrorMessage());
            report ("action.sawProcessor", sawProcessor);
            report ("action.sawEditor", sawEditor);
            report ("rebuilt.emptyActionOk", rebuildProcessor (false, [] { return juce::String(); }).wasOk());
        }
        else if (probe == "reset")
        {
            resetToDefaults();
        }

        const auto* processor = getProcessor();
        report ("rebuilt.attackMs", params()->getFloat (attack));
        report ("rebuilt.processors", processorsMade);
        report ("rebuilt.processorsAlive", processorsAlive);
        report ("rebuilt.editors", editorsMade);
        report ("rebuilt.hasEditor", processor->getActiveEditor() != nullptr && getWindow()->getContentComponent() != nullptr);
        report ("rebuilt.pendingState", getPluginHolder()->hasPendingState || getPluginHolder()->pendingState.getSize() > 0);
        report ("rebuilt.remembered", getSettings().containsKey ("filterState"));
        report ("rebuilt.windowPositionKept", getSettings().containsKey ("windowX") || getSettings().containsKey ("windowY"));

        const auto bounds = getWindow()->getBounds();
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        report ("rebuilt.centred", std::abs (bounds.getCentreX() - screen.getCentreX()) <= 1
                                       && std::abs (bounds.getCentreY() - screen.getCentreY()) <= 1);
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CountingProcessor();
}

START_JUCE_APPLICATION (ProbeApp)
