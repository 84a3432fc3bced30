// The plug-in module's own self-test run, for a test host that loads the module and calls this
// entry from its main thread: the arguments are the harness's options (those of the stand-alone
// program's "--unit-tests" run, so settings stay in memory), handed to the module as its command
// line before anything reads one. The run shows in the self-test window and ends when the
// harness closes it ("--test-auto-close"); the entry answers the run's exit code: 0 when every
// test passed and the reports were written, else 1.
#include "../LoudnessEditorWiring.h"

#include "PluginTests/PluginSelfTestEntry.h"
#include "PluginTests/PluginUnitTestWindow.h"
#include "util/PluginCommandLine.h"

#include <string>
#include <vector>

extern "C" __attribute__ ((visibility ("default"))) int ZELVantorinRunSelfTests (int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back (argv[i]);
    PluginCommandLine::setPluginArguments (std::move (arguments));

    const juce::ScopedJuceInitialiser_GUI framework;
    // The suites open editors on processors of their own.
    installLoudnessEditors();
    PluginUnitTestWindow window (startPluginSelfTests);
    juce::MessageManager::getInstance()->runDispatchLoop();

    // No application takes the run's exit code here: the host gets it.
    auto* gui = dynamic_cast<PluginTestGui*> (window.getContentComponent());
    return gui != nullptr && gui->getTests()->getRunResult() == 0 ? 0 : 1;
}
