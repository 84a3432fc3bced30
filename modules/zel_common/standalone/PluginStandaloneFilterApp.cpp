/*
 * Drives the stand-alone program from start-up to exit. initialise offers the command line to one
 * mode after another, and the first that takes it ends the run through finish; otherwise
 * prepareWindow builds the window and showWindow presents it. The holder and the processor are
 * reached through mainWindow, so their getters return null while there is no window. The window's
 * holder is given a pointer to the settings object, which therefore has to outlive the window. The
 * virtual methods are the points where a derived program changes a step, while the order of the
 * steps stays fixed here.
 */
#include "standalone/PluginStandaloneFilterApp.h"

#include "gui/PluginLookAndFeel.h"
#include "processor/PluginAudioProcessor.h"
#include "processor/PluginParameterTraits.h"
#include "util/PluginCaptureMode.h"
#include "standalone/PluginStandaloneFilterWindow.h"
#include "standalone/StandaloneSettingsCheck.h"
#include "standalone/PluginTerminationSignal.h"

#include <iostream>

namespace
{
juce::String stateFileNotes()
{
    return "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}
} // namespace

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    // Set before this class creates a processor, so that code asking the framework how it was
    // loaded gets the stand-alone answer.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    PluginLookAndFeelManager::publishShared (&lookAndFeelManager);
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    // The destructor body runs before the members are destroyed, so the shared manager is
    // withdrawn while it still exists.
    PluginLookAndFeelManager::withdrawShared (&lookAndFeelManager);
}

juce::File PluginStandaloneFilterApp::getSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    return options.getDefaultFile();
}

PluginSettingsFile& PluginStandaloneFilterApp::getSettings()
{
    // The file is opened and checked once; later calls return the same object, which stays valid
    // until shutdown releases it.
    if (settings == nullptr)
    {
        settings = std::make_unique<PluginSettingsFile> (getSettingsFile());
        // Before the framework's holder decodes any of it.
        StandaloneSettingsCheck::dropUnusable (*settings);
    }
    return *settings;
}

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool PluginStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    return true;
}

// Nothing to do: several instances are allowed, so a second start runs as a program of its own
// instead of passing its command line to this one.
void PluginStandaloneFilterApp::anotherInstanceStarted (const juce::String&)
{
}

//==================================================================================================
void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    // First, so that a request to end the program is never lost once it can be answered.
    terminationSignal = std::make_unique<PluginTerminationSignal> ([this] { systemRequestedQuit(); });

    // Built from the argument array, not from the single command-line string, so that a path with
    // spaces stays one argument.
    const juce::ArgumentList args ({}, getCommandLineParameterArray());
    const auto options = parseCommandLine (args);

    if (options.help)
    {
        std::cout << getUsageText();
        finish (0);
        return;
    }

    std::vector<CommandLineHandler> handlers;
    registerCommandLineHandlers (handlers);
    for (const auto& handler : handlers)
    {
        // Starts at 0 for each handler, so a value left by one that declined cannot become the
        // exit code of the next.
        int exitCode = 0;
        if (handler (args, exitCode))
        {
            finish (exitCode);
            return;
        }
    }

    int exitCode = 0;
    if (handleDumpParamTraits (args, exitCode))
    {
        finish (exitCode);
        return;
    }

    exitCode = 0;
    // The mode is tested first, so runCapture is not called in a normal run. When it returns
    // false, start-up goes on to the window.
    if (PluginCaptureMode::isCaptureMode() && runCapture (args, exitCode))
    {
        finish (exitCode);
        return;
    }

    // This also carries out the load and save options, so when it succeeds a requested state file
    // has already been written.
    const auto result = prepareWindow (args);
    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << std::flush;
        finish (1);
        return;
    }

    // The state file is written; the window is never shown.
    if (options.savePreset.isNotEmpty())
    {
        finish (0);
        return;
    }

    showWindow();
}

// The order matters: the window and its holder still write to the settings while they are
// destroyed, so the settings are saved and released only after them.
void PluginStandaloneFilterApp::shutdown()
{
    // The window's destructor stores its position, the holder's the audio setup.
    mainWindow = nullptr;
    // Saved and gone while the message loop's timers still exist.
    if (settings != nullptr)
        settings->saveIfNeeded();
    settings = nullptr;
    terminationSignal = nullptr;
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    // Runs again at each retry, so changes made while a dialog was closing are stored too. Without
    // a window there is no state to store.
    if (auto* holder = getPluginHolder())
        holder->savePluginState();

    // A quit while a dialog, file chooser or menu is open dismisses them and tries again shortly.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // The callback looks the application up again instead of capturing this, because the
        // object may be gone by the time the timer fires.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

// Calls quit directly and not systemRequestedQuit, so the processor's state is not stored. quit
// only asks the message loop to stop and then returns, so callers in initialise must return right
// after this.
void PluginStandaloneFilterApp::finish (int exitCode)
{
    std::cout.flush();
    setApplicationReturnValue (exitCode);
    quit();
}

//==================================================================================================
std::unique_ptr<PluginStandaloneFilterWindow> PluginStandaloneFilterApp::createWindow()
{
    // The holder makes the processor, opens the device and restores "filterState" here.
    return std::make_unique<PluginStandaloneFilterWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        std::make_unique<PluginStandalonePluginHolder> (&getSettings()),
        [this] { requestQuit(); },
        [this] { resetToDefaults(); });
}

// Values are read from the "--name=value" form: "--loadPreset=a.bin" gives "a.bin". A bare
// "--loadPreset" gives an empty text, which the later steps treat like an absent option.
StandaloneCommandLineOptions PluginStandaloneFilterApp::parseCommandLine (const juce::ArgumentList& args)
{
    StandaloneCommandLineOptions options;
    options.help = args.containsOption ("--help");

    if (args.containsOption ("--loadPreset"))
        options.loadPreset = args.getValueForOption ("--loadPreset");

    if (args.containsOption ("--savePreset"))
        options.savePreset = args.getValueForOption ("--savePreset");

    return options;
}

juce::String PluginStandaloneFilterApp::getUsageText()
{
    return getApplicationName()
           + " standalone CLI\n"
             "\n"
             "Usage:\n"
             "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]\n"
             "\n"
             "Options:\n"
             "  --help               Show this help and exit.\n"
             "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
             "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
             "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
             "  --dump-param-traits-path=<path>\n"
             "                       Override the parameter metadata output path.\n"
             "\n"
           + stateFileNotes();
}

void PluginStandaloneFilterApp::registerCommandLineHandlers (std::vector<CommandLineHandler>&)
{
}

bool PluginStandaloneFilterApp::handleDumpParamTraits (const juce::ArgumentList& args, int& exitCode)
{
    // Long options match by their whole name, so "--dump-param-traits-path=x" alone does not start
    // a dump. exitCode is left untouched when the dump was not asked for.
    if (! args.containsOption ("--dump-param-traits"))
        return false;

    const auto path = args.containsOption ("--dump-param-traits-path")
                          ? args.getValueForOption ("--dump-param-traits-path")
                          : juce::String();

    // A traits file that could not be written is a failed run, not a successful one.
    const auto processor = createTraitsProcessor();
    exitCode = writeParameterTraits (*processor, path) ? 0 : 1;
    return true;
}

std::unique_ptr<PluginAudioProcessor> PluginStandaloneFilterApp::createTraitsProcessor()
{
    return std::make_unique<PluginAudioProcessor>();
}

bool PluginStandaloneFilterApp::runCapture (const juce::ArgumentList&, int&)
{
    // The base class has no capture of its own and declines, which lets start-up continue with the
    // window.
    return false;
}

void PluginStandaloneFilterApp::requestQuit()
{
    systemRequestedQuit();
}

void PluginStandaloneFilterApp::processorCreated()
{
}

juce::Result PluginStandaloneFilterApp::applyCommandLineState (const StandaloneCommandLineOptions& options)
{
    // Loading comes before saving, so "--loadPreset=a --savePreset=b" writes the state loaded from
    // a into b. A failed load returns at once and b is not written.
    if (options.loadPreset.isNotEmpty())
    {
        const auto loaded = PluginStateFile::loadPresetOption (getProcessor(), options.loadPreset);
        if (loaded.failed())
            return loaded;
    }

    if (options.savePreset.isEmpty())
        return juce::Result::ok();

    return PluginStateFile::savePresetOption (getProcessor(), options.savePreset);
}

bool PluginStandaloneFilterApp::restoresRememberedState (const StandaloneCommandLineOptions& options)
{
    return options.loadPreset.isEmpty();
}

// Uses mainWindow unchecked; showWindow calls it only after testing that the window exists.
void PluginStandaloneFilterApp::configureWindow()
{
    if (auto* button = getOptionsButton())
        button->getProperties().set ("themed", true);

    mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
}

void PluginStandaloneFilterApp::resetToDefaults()
{
    rebuildProcessor (true, {});
}

juce::Result PluginStandaloneFilterApp::rebuildProcessor (bool resetState, const std::function<juce::String()>& action)
{
    auto* holder = getPluginHolder();
    if (holder == nullptr)
        return juce::Result::fail ("The standalone window is unavailable");

    // The state must be read before releaseProcessor, since the old processor is gone afterwards.
    // It waits in the holder for the new one. A reset skips this, so the new processor keeps its
    // defaults.
    if (! resetState && holder->processor != nullptr)
    {
        holder->pendingState.reset();
        holder->processor->getStateInformation (holder->pendingState);
        holder->hasPendingState = true;
    }

    // The action sees neither the processor nor its editor.
    mainWindow->releaseProcessor();

    // An empty function compares equal to nullptr and counts as success.
    const auto text = action != nullptr ? action() : juce::String();

    // Done even when the action returned a failure text, so that the window is not left without a
    // processor.
    mainWindow->recreateProcessor();
    processorCreated();

    if (resetState)
    {
        if (auto* holderSettings = holder->settings.get())
        {
            holderSettings->removeValue ("windowX");
            holderSettings->removeValue ("windowY");
        }
        // The window keeps its present size; only its position changes.
        mainWindow->centreWithSize (mainWindow->getWidth(), mainWindow->getHeight());
    }

    // An action that returns "disk full" gives a failure with that message, although the processor
    // has been rebuilt by then.
    return text.isEmpty() ? juce::Result::ok() : juce::Result::fail (text);
}

//==================================================================================================
juce::Result PluginStandaloneFilterApp::prepareWindow (const juce::ArgumentList& args)
{
    // A second call succeeds without doing anything, so the state options are not applied twice.
    if (mainWindow != nullptr)
        return juce::Result::ok();

    // The framework's window places itself on the primary display and cannot be built without
    // one; the options that need no window have been answered before.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::Result::fail ("No display is available: " + getApplicationName()
                                   + " needs an X11 display to open its window.\n");

    // The holder restores the remembered state and opens the audio device here. A state the
    // options replace anyway is kept from the holder, and put back for the next run.
    const auto options = parseCommandLine (args);
    auto& settingsFile = getSettings();
    const auto remembered = settingsFile.getValue ("filterState");
    // True only when there is a remembered state and the options replace it. With "--loadPreset=a"
    // and a stored "filterState", the value is taken out while the window is created and put back
    // afterwards.
    const bool skipRemembered = remembered.isNotEmpty() && ! restoresRememberedState (options);

    if (skipRemembered)
        settingsFile.removeValue ("filterState");

    // Has to come before createWindow, which takes the window's background colour from the default
    // look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeelManager.getLookAndFeel (3));
    mainWindow = createWindow();

    // The window paints before any audio format is prepared: the theme is loaded now.
    if (auto* processor = dynamic_cast<PluginAudioProcessor*> (getProcessor()))
    {
        lookAndFeelManager.loadColoursFromParams (processor->getParams());
        mainWindow->setBackgroundColour (lookAndFeelManager.backgroundColour());
    }

    // A value stored while the window was being created is newer and is kept. This comes before
    // the state options, because their failure returns early and would otherwise lose the
    // remembered state.
    if (skipRemembered && ! settingsFile.containsKey ("filterState"))
        settingsFile.setValue ("filterState", remembered);

    // Runs before the state options are applied, so an override meets the processor before a
    // preset is loaded into it.
    processorCreated();

    const auto result = applyCommandLineState (options);
    if (result.failed())
    {
        // Without a window the getters return null again, and a later prepareWindow call would
        // start afresh.
        mainWindow = nullptr;
        return result;
    }

    return juce::Result::ok();
}

void PluginStandaloneFilterApp::showWindow()
{
    if (mainWindow == nullptr)
        return;

    // The set-up is done before the window first becomes visible. Later calls only restore it,
    // bring it to the front and give it the keyboard focus.
    if (! windowWasShown)
        configureWindow();

    mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->toFront (true);
    mainWindow->grabKeyboardFocus();

    if (! windowWasShown)
    {
        // Set after the first showing, so a missing audio device is reported once and not each
        // time the window is brought back.
        windowWasShown = true;
        reportAudioDevice();
    }
}

void PluginStandaloneFilterApp::reportAudioDevice()
{
    auto* holder = getPluginHolder();
    // Returns silently when there is no holder to ask or when a device is open; the message is for
    // the remaining case only.
    if (holder == nullptr || holder->deviceManager.getCurrentAudioDevice() != nullptr)
        return;

    // Machines without sound hardware (build servers, remote sessions) still run the program:
    // files can be measured, optimised and exported, only not played.
    std::cerr << "No audio device is available: " << getApplicationName()
              << " runs without audio playback. Choose a device under Options > Audio/MIDI Settings...\n"
              << std::flush;
}

PluginStandalonePluginHolder* PluginStandaloneFilterApp::getPluginHolder() const
{
    return mainWindow != nullptr ? mainWindow->getPluginHolder() : nullptr;
}

// Null both without a window and while the holder has no processor, as during the action of
// rebuildProcessor; callers have to allow for it.
juce::AudioProcessor* PluginStandaloneFilterApp::getProcessor() const
{
    auto* holder = getPluginHolder();
    return holder != nullptr ? holder->processor.get() : nullptr;
}

juce::Button* PluginStandaloneFilterApp::getOptionsButton() const
{
    return mainWindow != nullptr ? &mainWindow->getThemedOptionsButton() : nullptr;
}
