// Starts the built stand-alone program: its window comes up and stays up and it quits cleanly
// when the session asks it to; "--help", the parameter-traits dump and the state-file options
// finish before any window is shown, with an honest exit code and message.

#include "ScopedTempFolder.h"
#include "ShellCommandRun.h"
#include "WriterTargets.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParams.h"
#include "settings/PluginSettingsDocument.h"
#include "MessageDispatch.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>

#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Far above what the program takes to start, draw its window or leave on two loaded cores; a
// limit only ends a test whose program never gets there.
constexpr int programLimitMs = 120000;

using Run = ShellCommandRun;

// home, when given, becomes the program's HOME, so its settings file lies there; without a display
// the program has no way to open a window at all.
Run runProgram (const juce::StringArray& arguments, const juce::File& workingDirectory, const juce::File& home = {},
                bool withDisplay = true)
{
    // The program takes relative paths against its working directory; ChildProcess has no such
    // option, so the shell's cd sets it, with every argument quoted.
    juce::String command = "cd " + workingDirectory.getFullPathName().quoted ('\'') + " && ";
    if (home != juce::File())
        command << "HOME=" << home.getFullPathName().quoted ('\'') << " ";
    command << (withDisplay ? "exec " : "exec env -u DISPLAY ") << juce::String (ZEL_STANDALONE_PROGRAM).quoted ('\'');
    for (const auto& argument : arguments)
        command << " " << argument.quoted ('\'');

    return runShellCommand (command, programLimitMs);
}

int standaloneDeclared (HostExposure host) { return host == HostExposure::both || host == HostExposure::standaloneOnly; }

class ProgramTraitsDump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.isDirectory()); }

    const ScopedTempFolder scratch { "zel-traits" };
    const juce::File folder = scratch.get();
};
} // namespace

TEST (StandaloneProgram, StartsAndKeepsRunning)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { ZEL_STANDALONE_PROGRAM }, 0));

    // A program that fails at start-up is gone well within this time.
    juce::Thread::sleep (3000);
    EXPECT_TRUE (program.isRunning());

    program.kill();
    program.waitForProcessToFinish (5000);
}

TEST_F (ProgramTraitsDump, WritesTheDefaultFileInTheWorkingDirectory)
{
    const auto run = runProgram ({ "--dump-param-traits" }, folder);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto file = folder.getChildFile ("ZELVantorin-param-traits.json");
    ASSERT_TRUE (file.existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains ("Wrote parameter traits to file: " + file.getFullPathName()));
    EXPECT_TRUE (file.loadFileAsString().endsWith ("}\r\n"));
}

TEST_F (ProgramTraitsDump, DescribesTheProgramsParameters)
{
    const auto run = runProgram ({ "--dump-param-traits", "--dump-param-traits-path=out/traits.json" }, folder);
    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto document = juce::JSON::parse (folder.getChildFile ("out/traits.json"));
    auto* root = document.getDynamicObject();
    ASSERT_NE (root, nullptr);

    const char* expectedKeys[] = { "version",         "pluginName",       "pluginShortName", "generatedAtUtc", "floatEnumCount",
                                   "floatSupportedCount", "floatParams",  "intEnumCount",    "intSupportedCount", "intParams",
                                   "boolEnumCount",   "boolSupportedCount", "boolParams" };
    const auto& properties = root->getProperties();
    ASSERT_EQ (properties.size(), (int) std::size (expectedKeys));
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), expectedKeys[i]);

    EXPECT_EQ ((int) document["floatEnumCount"], 207);
    EXPECT_EQ ((int) document["intEnumCount"], 75);
    EXPECT_EQ ((int) document["boolEnumCount"], 87);
    EXPECT_EQ (document["pluginShortName"].toString(), "ZELVantorin");

    // The program's own declarations: gainChangeWrite and its mode, delayCompensation and
    // showCompanion belong to the plug-in only, playbackLoop to the program only.
    int floats = 0, ints = 0, bools = 0;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        floats += standaloneDeclared (floatParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ints += standaloneDeclared (intParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        bools += standaloneDeclared (boolParameterInfo (i).host);
    EXPECT_EQ (floats + ints + bools, 151);
    EXPECT_EQ ((int) document["floatSupportedCount"], floats);
    EXPECT_EQ ((int) document["intSupportedCount"], ints);
    EXPECT_EQ ((int) document["boolSupportedCount"], bools);

    const auto floatParams = document["floatParams"];
    const auto boolParams = document["boolParams"];
    ASSERT_EQ (floatParams.size(), 207);
    ASSERT_EQ (document["intParams"].size(), 75);
    ASSERT_EQ (boolParams.size(), 87);

    EXPECT_TRUE ((bool) floatParams[0]["latency"]);
    EXPECT_TRUE ((bool) floatParams[0]["latencyDeferred"]);
    EXPECT_TRUE ((bool) document["intParams"][41]["latency"]);
    EXPECT_FALSE ((bool) document["intParams"][41]["latencyDeferred"]);
    EXPECT_FALSE ((bool) floatParams[8]["latency"]);

    const auto attackMs = floatParams[18];
    EXPECT_EQ (attackMs["id"].toString(), "attackMs");
    EXPECT_NEAR ((double) attackMs["parameterSkew"], std::log (0.5) / std::log (400.0 / 3000.0), 1e-5);
    EXPECT_FALSE ((bool) attackMs["parameterSymmetricSkew"]);
    EXPECT_DOUBLE_EQ ((double) attackMs["defaultValue"], 50.0);

    EXPECT_FALSE ((bool) floatParams[196]["supported"]); // gainChangeWrite
    EXPECT_EQ (floatParams[196].getDynamicObject()->getProperties().size(), 5);
    EXPECT_TRUE ((bool) boolParams[39]["supported"]); // playbackLoop
    EXPECT_FALSE ((bool) boolParams[33]["cachedValue"]); // hostBPM resets to false in the program
}

TEST_F (ProgramTraitsDump, FailsWhenTheFolderCannotBeCreated)
{
    const auto blocker = folder.getChildFile ("a-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    const auto run = runProgram ({ "--dump-param-traits", "--dump-param-traits-path=a-file/sub/traits.json" }, folder);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("Failed to create parameter trait output directory: "
                                      + blocker.getChildFile ("sub").getFullPathName()))
        << run.output;
    EXPECT_FALSE (blocker.getChildFile ("sub/traits.json").exists());
}

//==================================================================================================
namespace
{
juce::File settingsFileIn (const juce::File& home) { return home.getChildFile (".config/ZEL Vantorin.settings"); }

// The settings file's options as the program opens it.
juce::PropertiesFile::Options programSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEL Vantorin";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

const char* const expectedUsage = "ZEL Vantorin standalone CLI\n"
                                  "\n"
                                  "Usage:\n"
                                  "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
                                  "\n"
                                  "Options:\n"
                                  "  --help               Show this help and exit.\n"
                                  "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
                                  "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
                                  "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
                                  "\n"
                                  "Notes:\n"
                                  "  --loadPreset and --savePreset use the same file format as the standalone\n"
                                  "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";

std::unique_ptr<juce::XmlElement> decodeState (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

juce::MemoryBlock encodeState (const juce::XmlElement& state)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The parameters the program offers, by kind (0 float, 1 int, 2 bool) and index.
struct ProgramParameter
{
    int kind;
    int index;
    const char* id;
};

std::vector<ProgramParameter> programParameters()
{
    std::vector<ProgramParameter> parameters;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (standaloneDeclared (floatParameterInfo (i).host))
            parameters.push_back ({ 0, i, floatParameterId (i) });
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (standaloneDeclared (intParameterInfo (i).host))
            parameters.push_back ({ 1, i, intParameterId (i) });
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (standaloneDeclared (boolParameterInfo (i).host))
            parameters.push_back ({ 2, i, boolParameterId (i) });
    return parameters;
}

// A value of the parameter's host range other than current, on the range's step grid.
double otherValue (const ProgramParameter& parameter, double current)
{
    if (parameter.kind == 2)
        return current != 0.0 ? 0.0 : 1.0;

    if (parameter.kind == 1)
    {
        const auto& info = intParameterInfo (parameter.index);
        return current == info.hostMin ? info.hostMin + 1 : info.hostMin;
    }

    // Their live range is ± the look-ahead budget, far inside the catalogue's.
    if (juce::String (parameter.id).startsWith ("lookaheadMs"))
        return current == 10.0 ? 20.0 : 10.0;

    const auto& info = floatParameterInfo (parameter.index);
    const auto at = [&info] (double fraction)
    {
        auto value = info.hostMin + (info.hostMax - info.hostMin) * fraction;
        if (info.hostStep > 0.0f)
            value = info.hostMin + std::round ((value - info.hostMin) / info.hostStep) * info.hostStep;
        return value;
    };
    return std::abs (at (0.25) - current) > 1e-6 ? at (0.25) : at (0.75);
}

bool sameValue (double a, double b) { return std::abs (a - b) <= 1e-5 * std::max (1.0, std::abs (a)); }

// The catalogue's default as the program stores it; false when a full reset does not write it.
bool programDefault (const ProgramParameter& parameter, double& value)
{
    switch (parameter.kind)
    {
        case 0:
            value = floatParameterInfo (parameter.index).defaultValue;
            return floatParameterInfo (parameter.index).defaultKind != ParameterDefault::none;
        case 1:
            value = intParameterInfo (parameter.index).defaultValue;
            return intParameterInfo (parameter.index).defaultKind != ParameterDefault::none;
        default:
        {
            const auto& info = boolParameterInfo (parameter.index);
            value = info.defaultKind == ParameterDefault::hostDependent ? 0.0 : (info.defaultValue ? 1.0 : 0.0);
            return info.defaultKind != ParameterDefault::none;
        }
    }
}

class ProgramStateFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";
        ASSERT_TRUE (home.isDirectory());
        ASSERT_TRUE (folder.isDirectory());
    }

    ::Run runIn (const juce::StringArray& arguments) const { return runProgram (arguments, folder, home); }

    // The state the program writes from its defaults, with every parameter it offers moved to
    // another value of its range.
    std::unique_ptr<juce::XmlElement> changedState()
    {
        const auto written = runIn ({ "--resetParams", "--savePreset=defaults.state" });
        EXPECT_EQ (written.exitCode, 0) << written.output;
        auto state = decodeState (folder.getChildFile ("defaults.state"));
        if (state == nullptr)
            return nullptr;

        // The look-ahead budget keeps its default: it sets the live range of the look-ahead
        // parameters, and a range whose ends are off the 0.01 ms grid moves their restored values
        // onto a grid of its own (a restored 10 ms becomes 10.37 ms with a 16384-sample budget).
        for (const auto& parameter : programParameters())
            if (state->hasAttribute (parameter.id) && ! juce::String (parameter.id).startsWith ("lookaheadBudget"))
                state->setAttribute (parameter.id,
                                     otherValue (parameter, state->getDoubleAttribute (parameter.id)));
        return state;
    }

    const ScopedTempFolder scratchHome { "zel-program-home" };
    const ScopedTempFolder scratch { "zel-program-state" };
    const juce::File home = scratchHome.get();
    const juce::File folder = scratch.get();
};

// The window of a process on the X display, seen through Xlib (loaded at run time, as the
// framework loads it).
class DisplayWindows
{
public:
    DisplayWindows()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY);
        if (library == nullptr)
            return;

        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (rootWindow, "XDefaultRootWindow");
        load (queryTree, "XQueryTree");
        load (internAtom, "XInternAtom");
        load (windowAttributes, "XGetWindowAttributes");
        load (windowProperty, "XGetWindowProperty");
        load (xFree, "XFree");
        load (getImage, "XGetImage");
        load (flush, "XFlush");

        testExtension = dlopen ("libXtst.so.6", RTLD_LAZY);
        if (testExtension != nullptr)
        {
            fakeMotion = reinterpret_cast<decltype (fakeMotion)> (dlsym (testExtension, "XTestFakeMotionEvent"));
            fakeButton = reinterpret_cast<decltype (fakeButton)> (dlsym (testExtension, "XTestFakeButtonEvent"));
        }

        if (openDisplay != nullptr && closeDisplay != nullptr && rootWindow != nullptr && queryTree != nullptr
            && internAtom != nullptr && windowAttributes != nullptr && windowProperty != nullptr && xFree != nullptr)
            display = openDisplay (nullptr);
    }

    ~DisplayWindows()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (testExtension != nullptr)
            dlclose (testExtension);
        if (library != nullptr)
            dlclose (library);
    }

    bool isAvailable() const noexcept { return display != nullptr; }

    // Whether a top-level window that the process marked as its own is mapped and viewable.
    bool showsWindowOf (pid_t pid) const { return windowOf (pid) != 0; }

    // A left click of the display's pointer (through the X test extension) on the close button
    // at the right end of the window's title bar, as the user closes it; false when it could not
    // be made.
    bool clickCloseButton (::Window window) const
    {
        XWindowAttributes attributes {};
        if (window == 0 || fakeMotion == nullptr || fakeButton == nullptr || flush == nullptr
            || windowAttributes (display, window, &attributes) == 0)
            return false;

        fakeMotion (display, -1, attributes.x + attributes.width - 20, attributes.y + 17, 0);
        fakeButton (display, 1, True, 10);
        fakeButton (display, 1, False, 10);
        flush (display);
        return true;
    }

    // A left click at (x, y) inside the window, as the user clicks there.
    bool clickAt (::Window window, int x, int y) const
    {
        XWindowAttributes attributes {};
        if (window == 0 || fakeMotion == nullptr || fakeButton == nullptr || flush == nullptr
            || windowAttributes (display, window, &attributes) == 0)
            return false;

        fakeMotion (display, -1, attributes.x + x, attributes.y + y, 0);
        fakeButton (display, 1, True, 10);
        fakeButton (display, 1, False, 10);
        flush (display);
        return true;
    }

    // The window's bounds on the screen, or an empty rectangle.
    juce::Rectangle<int> boundsOf (::Window window) const
    {
        XWindowAttributes attributes {};
        if (window == 0 || windowAttributes (display, window, &attributes) == 0)
            return {};
        return { attributes.x, attributes.y, attributes.width, attributes.height };
    }

    // The screen's size.
    juce::Rectangle<int> screenBounds() const { return boundsOf (rootWindow (display)); }

    // The pixels of the process's window as they are on the display, or a null image.
    juce::Image imageOf (pid_t pid) const
    {
        const auto window = windowOf (pid);
        XWindowAttributes attributes {};
        if (window == 0 || getImage == nullptr || windowAttributes (display, window, &attributes) == 0
            || attributes.width <= 0 || attributes.height <= 0)
            return {};

        auto* image = getImage (display, window, 0, 0, static_cast<unsigned int> (attributes.width),
                                static_cast<unsigned int> (attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};

        juce::Image result (juce::Image::RGB, attributes.width, attributes.height, false, juce::SoftwareImageType());
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                result.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (0xff000000UL | (image->f.get_pixel (image, x, y) & 0xffffffUL))));
        image->f.destroy_image (image);
        return result;
    }

    // The most frequent colour (0xRRGGBB) among the pixels of the process's window, or -1.
    long dominantColourOf (pid_t pid) const
    {
        const auto image = imageOf (pid);
        if (! image.isValid())
            return -1;

        std::map<juce::uint32, int> counts;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                ++counts[image.getPixelAt (x, y).getARGB() & 0xffffffU];

        const auto most = std::max_element (counts.begin(), counts.end(),
                                            [] (const auto& a, const auto& b) { return a.second < b.second; });
        return most == counts.end() ? -1 : static_cast<long> (most->first);
    }

    // The mapped top-level window that the process marked as its own, or 0.
    ::Window windowOf (pid_t pid) const { return windowOf (pid, 0); }

    // The same, leaving out one window (0: none).
    ::Window windowOf (pid_t pid, ::Window other) const
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (queryTree (display, rootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;

        const auto pidAtom = internAtom (display, "_NET_WM_PID", False);
        bool found = false;
        ::Window window = 0;

        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XWindowAttributes attributes {};
            if (children[i] == other || windowAttributes (display, children[i], &attributes) == 0
                || attributes.map_state != IsViewable)
                continue;

            Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (windowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                &remaining, &data)
                    == Success
                && data != nullptr)
            {
                found = format == 32 && items == 1 && static_cast<pid_t> (*reinterpret_cast<unsigned long*> (data)) == pid;
                xFree (data);
                if (found)
                    window = children[i];
            }
        }

        if (children != nullptr)
            xFree (children);
        return window;
    }

private:
    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
    }

    void* library = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    ::Window (*rootWindow) (Display*) = nullptr;
    Status (*queryTree) (Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Status (*windowAttributes) (Display*, ::Window, XWindowAttributes*) = nullptr;
    int (*windowProperty) (Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**) = nullptr;
    int (*xFree) (void*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    int (*flush) (Display*) = nullptr;
    void* testExtension = nullptr;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned int, Bool, unsigned long) = nullptr;
};

// The program as a child whose process id is known, so that it can be sent a signal; its output
// goes to a file. Killed when the test leaves it running.
class ProgramProcess
{
public:
    ProgramProcess (const juce::File& home, const juce::File& outputFile, std::vector<std::string> arguments = {})
    {
        const auto homeSetting = "HOME=" + home.getFullPathName().toStdString();
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "HOME=", 5) != 0)
                environment.emplace_back (*entry);
        environment.push_back (homeSetting);

        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        std::string program = ZEL_STANDALONE_PROGRAM;
        std::vector<char*> argv { program.data() };
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        const auto outputPath = outputFile.getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~ProgramProcess()
    {
        if (pid != 0 && ! finished)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    pid_t getPid() const noexcept { return pid; }

    // Waits up to limitMs for the process to end on its own; false while it still runs.
    bool waitForExit (int limitMs)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
             ! finished && juce::Time::getMillisecondCounter() < end;)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                finished = true;
            else
                juce::Thread::sleep (20);
        }
        return finished;
    }

    bool isFinished() { return finished || waitForExit (0); }
    int getStatus() const noexcept { return status; }

private:
    pid_t pid = 0;
    bool finished = false;
    int status = 0;
};

// Whether the program's window comes up. The limit only ends a test whose window never comes; a
// program that dies is seen at once.
bool showsWindow (const DisplayWindows& windows, ProgramProcess& program)
{
    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
    {
        if (windows.showsWindowOf (program.getPid()))
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

bool machineHasNoAudioDevice()
{
    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, nullptr, true);
    return devices.getCurrentAudioDevice() == nullptr;
}
} // namespace

//==================================================================================================
TEST (StandaloneProgram, HelpPrintsTheUsageAloneAndExits)
{
    const ScopedTempFolder scratchHome ("zel-program-home");
    const ScopedTempFolder scratch ("zel-program-help");

    // Without a display: the usage needs neither a window nor an audio device, and the other
    // options on the same command line do nothing.
    const auto run = runProgram ({ "--help", "--savePreset=out.state", "--dump-param-traits", "--resetParams" },
                                 scratch.get(), scratchHome.get(), false);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output, expectedUsage);
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (settingsFileIn (scratchHome.get()).exists());
}

TEST_F (ProgramStateFiles, RefusesBadStateOptionsWithTheirMessage)
{
    const auto empty = folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create());
    const auto noise = folder.getChildFile ("noise.state");
    // Bytes that are no binary XML of the framework: the first four are not its magic number.
    juce::MemoryBlock randomBytes;
    for (int i = 0; i < 256; ++i)
    {
        const auto byte = static_cast<char> ((i * 73 + 11) & 0xff);
        randomBytes.append (&byte, 1);
    }
    ASSERT_TRUE (noise.replaceWithData (randomBytes.getData(), randomBytes.getSize()));
    const auto foreign = folder.getChildFile ("foreign.state");
    const auto foreignBytes = encodeState (juce::XmlElement ("OtherStandaloneState"));
    ASSERT_TRUE (foreign.replaceWithData (foreignBytes.getData(), foreignBytes.getSize()));
    ASSERT_TRUE (folder.getChildFile ("a-folder").createDirectory());

    const auto missingFolder = folder.getChildFile ("no-such-folder");

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };

    const Case cases[] = {
        { { "--loadPreset=missing.state" }, "State file does not exist: " + folder.getChildFile ("missing.state").getFullPathName() },
        { { "--loadPreset=~/missing.state" }, "State file does not exist: " + home.getChildFile ("missing.state").getFullPathName() },
        { { "--loadPreset=a-folder" }, "State file does not exist: " + folder.getChildFile ("a-folder").getFullPathName() },
        { { "--loadPreset=empty.state" }, "State file is empty: " + empty.getFullPathName() },
        { { "--loadPreset=noise.state", "--savePreset=out.state" },
          "Preset file is not a valid standalone state file: " + noise.getFullPathName() },
        { { "--loadPreset=" + foreign.getFullPathName() },
          "Preset file is not compatible with this standalone app: " + foreign.getFullPathName() },
        { { "--savePreset=" + missingFolder.getChildFile ("out.state").getFullPathName() },
          "State file directory does not exist: " + missingFolder.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        const auto run = runIn (c.arguments);
        ASSERT_TRUE (run.finished) << c.arguments.joinIntoString (" ");
        EXPECT_EQ (run.exitCode, 1) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message + "\n")) << c.arguments.joinIntoString (" ") << "\n" << run.output;
    }

    // A refused load saves nothing, and no folder is made for a save.
    EXPECT_FALSE (folder.getChildFile ("out.state").exists());
    EXPECT_FALSE (missingFolder.exists());

    // The refused runs never remembered a state, though their windows stored their position.
    const auto settings = juce::XmlDocument::parse (settingsFileIn (home));
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getChildByAttribute ("name", "filterState"), nullptr);
    EXPECT_NE (settings->getChildByAttribute ("name", "windowX"), nullptr);
}

TEST_F (ProgramStateFiles, RefusesDamagedAndHostileStateFilesQuicklyAndSavesNothing)
{
    const auto saved = runIn ({ "--resetParams", "--savePreset=real.state" });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    juce::MemoryBlock real;
    ASSERT_TRUE (folder.getChildFile ("real.state").loadFileAsData (real));
    const auto realState = decodeState (folder.getChildFile ("real.state"));
    ASSERT_NE (realState, nullptr);

    const auto write = [this] (const char* name, const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
        return folder.getChildFile (name).getFullPathName();
    };

    // The restore takes nothing it distrusts: binary data outside the snapshots, say. The bpm
    // of the file must never reach a following save.
    auto extraBinary = *realState;
    extraBinary.setAttribute ("bpm", 77.0);
    extraBinary.setAttribute ("base64:extra", "4.AAAAAA");
    const auto extra = write ("extra-binary.state", encodeState (extraBinary));

    const auto wrongRoot = write ("wrong-root.state", encodeState (juce::XmlElement ("OtherStandaloneState")));
    const auto truncated = write ("truncated.state", juce::MemoryBlock (real.getData(), real.getSize() / 2));

    const auto flipped = [&] (const char* name, std::size_t at, char bits)
    {
        auto copy = real;
        static_cast<char*> (copy.getData())[at] ^= bits;
        return write (name, copy);
    };
    const auto flippedMagic = flipped ("flipped-magic.state", 0, 0x01);
    // The top bit of the length makes it negative; the root's first letter becomes "[".
    const auto flippedLength = flipped ("flipped-length.state", 7, static_cast<char> (0x80));
    const std::string_view realBytes (static_cast<const char*> (real.getData()), real.getSize());
    const auto rootAt = realBytes.find ("<ZELVantorin");
    ASSERT_NE (rootAt, std::string_view::npos);
    const auto flippedRoot = flipped ("flipped-root.state", static_cast<std::size_t> (rootAt) + 1, 0x01);

    // 100000 levels: the framework's parser would recurse until the stack ends.
    juce::MemoryOutputStream deepText;
    deepText << "<ZELVantorin>";
    for (int i = 0; i < 100000; ++i)
        deepText << "<e>";
    juce::MemoryBlock deepBytes;
    {
        juce::MemoryOutputStream out (deepBytes, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (deepText.getDataSize()));
        out.write (deepText.getData(), deepText.getDataSize());
        out.writeByte (0);
    }
    const auto deep = write ("deep.state", deepBytes);

    const auto fifo = folder.getChildFile ("fifo.state").getFullPathName();
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0644), 0);

    // Sparse: larger than any state, without using the disk.
    const auto huge = folder.getChildFile ("huge.state").getFullPathName();
    {
        const int fd = open (huge.toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (ftruncate (fd, 70 * 1000 * 1000), 0);
        close (fd);
    }

    struct Case
    {
        juce::String path;
        juce::String message;
    };

    const juce::String invalid ("Preset file is not a valid standalone state file: ");
    const Case cases[] {
        { extra, "Preset file was refused by the processor: " + extra },
        { wrongRoot, "Preset file is not compatible with this standalone app: " + wrongRoot },
        { truncated, invalid + truncated },
        { flippedMagic, invalid + flippedMagic },
        { flippedLength, invalid + flippedLength },
        { flippedRoot, "" },
        { deep, invalid + deep },
        { "/dev/zero", "State file is not a regular file: /dev/zero" },
        { fifo, "State file is not a regular file: " + fifo },
        { huge, "State file is larger than 64 MiB: " + huge },
    };

    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounter();
        const auto run = runIn ({ "--loadPreset=" + c.path, "--savePreset=out.state" });
        const auto elapsed = juce::Time::getMillisecondCounter() - started;

        ASSERT_TRUE (run.finished) << c.path;
        EXPECT_EQ (run.exitCode, 1) << c.path << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message + "\n")) << c.path << "\n" << run.output;
        EXPECT_LT (elapsed, static_cast<juce::uint32> (programLimitMs / 2)) << c.path;
        EXPECT_FALSE (folder.getChildFile ("out.state").exists()) << c.path;
    }
}

TEST_F (ProgramStateFiles, SavePresetReplacesOnlyRegularFiles)
{
    const WriterTargets targets (folder);

    for (const auto& target : targets.all())
    {
        ::Run run;
        {
            const WriterTargets::FullDisk full (targets, target);
            run = runIn ({ "--resetParams", "--savePreset=" + target.path.getFullPathName() });
        }

        EXPECT_EQ (run.exitCode, target.writable ? 0 : 1) << target.kind << "\n" << run.output;
        if (target.writable)
        {
            EXPECT_NE (decodeState (target.path), nullptr) << target.kind;
            EXPECT_TRUE (targets.check (target, target.path.loadFileAsString()));
        }
        else
        {
            EXPECT_TRUE (run.output.contains ("Failed to write state file: " + target.path.getFullPathName()))
                << target.kind << "\n" << run.output;
            EXPECT_TRUE (targets.check (target, {}));
        }
    }
}

TEST_F (ProgramStateFiles, SaveThenLoadKeepsEveryParameter)
{
    const auto changed = changedState();
    ASSERT_NE (changed, nullptr);
    const auto changedBytes = encodeState (*changed);
    ASSERT_TRUE (folder.getChildFile ("changed.state").replaceWithData (changedBytes.getData(), changedBytes.getSize()));

    const auto run = runIn ({ "--loadPreset=changed.state", "--savePreset=" + folder.getChildFile ("out.state").getFullPathName() });
    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto saved = decodeState (folder.getChildFile ("out.state"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), changed->getTagName());

    const auto defaults = decodeState (folder.getChildFile ("defaults.state"));
    ASSERT_NE (defaults, nullptr);

    // Every parameter the program offers is in the state, except the gain-reduction meter,
    // which the processor only writes.
    juce::StringArray notStored;
    int moved = 0;
    for (const auto& parameter : programParameters())
    {
        if (! changed->hasAttribute (parameter.id))
        {
            notStored.add (parameter.id);
            continue;
        }
        moved += sameValue (changed->getDoubleAttribute (parameter.id), defaults->getDoubleAttribute (parameter.id)) ? 0 : 1;
        ASSERT_TRUE (saved->hasAttribute (parameter.id)) << parameter.id;
        EXPECT_PRED2 (sameValue, saved->getDoubleAttribute (parameter.id), changed->getDoubleAttribute (parameter.id))
            << parameter.id << " was " << defaults->getStringAttribute (parameter.id);
    }
    EXPECT_EQ (notStored, juce::StringArray ("gainReduction"));
    EXPECT_GE (moved, 140);
}

TEST_F (ProgramStateFiles, ResetParamsActsOnTheRememberedState)
{
    const auto changed = changedState();
    ASSERT_NE (changed, nullptr);

    // A remembered state, as quitting the program leaves it.
    const auto options = programSettingsOptions();
    const auto settingsFile = settingsFileIn (home);
    {
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("filterState", encodeState (*changed).toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }
    const auto remembered = juce::PropertiesFile (settingsFile, options).getValue ("filterState");

    const auto kept = runIn ({ "--savePreset=kept.state" });
    ASSERT_EQ (kept.exitCode, 0) << kept.output;
    const auto reset = runIn ({ "--resetParams", "--savePreset=reset.state" });
    ASSERT_EQ (reset.exitCode, 0) << reset.output;

    const auto keptState = decodeState (folder.getChildFile ("kept.state"));
    const auto resetState = decodeState (folder.getChildFile ("reset.state"));
    ASSERT_NE (keptState, nullptr);
    ASSERT_NE (resetState, nullptr);

    int resetToDefault = 0;
    for (const auto& parameter : programParameters())
    {
        if (! changed->hasAttribute (parameter.id))
            continue;
        EXPECT_PRED2 (sameValue, keptState->getDoubleAttribute (parameter.id), changed->getDoubleAttribute (parameter.id))
            << parameter.id;

        double value = 0.0;
        if (programDefault (parameter, value))
        {
            ++resetToDefault;
            EXPECT_PRED2 (sameValue, resetState->getDoubleAttribute (parameter.id), value) << parameter.id;
        }
    }
    EXPECT_GT (resetToDefault, 140);

    // Runs that end in their start-up leave the remembered state as it was.
    EXPECT_EQ (juce::PropertiesFile (settingsFile, options).getValue ("filterState"), remembered);
}

// A state option that replaces the state starts from a fresh processor: nothing of the
// remembered state (here its A/B slots, which a file without slots would keep) survives, and
// the remembered state itself stays for the next run.
TEST_F (ProgramStateFiles, LoadPresetAndResetParamsSkipTheRememberedState)
{
    const auto written = runIn ({ "--resetParams", "--savePreset=defaults.state" });
    ASSERT_EQ (written.exitCode, 0) << written.output;
    const auto defaults = decodeState (folder.getChildFile ("defaults.state"));
    ASSERT_NE (defaults, nullptr);

    auto remembered = *defaults;
    auto* slots = remembered.getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    auto* slot = slots->getChildByAttribute ("slot", "1");
    ASSERT_NE (slot, nullptr);
    ASSERT_TRUE (slot->hasAttribute ("f_bpm"));
    slot->setAttribute ("f_bpm", 77.0);

    const auto options = programSettingsOptions();
    const auto settingsFile = settingsFileIn (home);
    const auto rememberedText = encodeState (remembered).toBase64Encoding();
    {
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("filterState", rememberedText);
        ASSERT_TRUE (settings.save());
    }

    auto withoutSlots = *defaults;
    withoutSlots.removeChildElement (withoutSlots.getChildByName ("ABSlotsStringIDs"), true);
    const auto presetBytes = encodeState (withoutSlots);
    ASSERT_TRUE (folder.getChildFile ("no-slots.state").replaceWithData (presetBytes.getData(), presetBytes.getSize()));

    for (const auto& arguments : { juce::StringArray { "--loadPreset=no-slots.state", "--savePreset=out.state" },
                                   juce::StringArray { "--resetParams", "--savePreset=out.state" } })
    {
        const auto run = runIn (arguments);
        ASSERT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ") << "\n" << run.output;

        const auto saved = decodeState (folder.getChildFile ("out.state"));
        ASSERT_NE (saved, nullptr);
        const auto* savedSlots = saved->getChildByName ("ABSlotsStringIDs");
        ASSERT_NE (savedSlots, nullptr);
        const auto* savedSlot = savedSlots->getChildByAttribute ("slot", "1");
        ASSERT_NE (savedSlot, nullptr);
        EXPECT_NE (savedSlot->getDoubleAttribute ("f_bpm"), 77.0) << arguments.joinIntoString (" ");

        EXPECT_EQ (juce::PropertiesFile (settingsFile, options).getValue ("filterState"), rememberedText);
    }
}

namespace
{
// Starts the program with home as its HOME, waits for its window and ends it as a desktop session
// does at log-out; answers what it printed. A window that never comes, or a program that dies or
// does not leave cleanly, fails the test.
juce::String showWindowThenTerminate (const juce::File& home)
{
    const DisplayWindows windows;
    EXPECT_TRUE (windows.isAvailable());

    const ScopedTempFolder scratch ("zel-program-quit");
    const auto outputFile = scratch.file ("output.txt");

    ProgramProcess program (home, outputFile);
    EXPECT_NE (program.getPid(), 0);
    if (program.getPid() == 0)
        return {};

    // The limit only ends a test whose window never comes; a program that dies is seen at once.
    if (! showsWindow (windows, program))
    {
        ADD_FAILURE() << "no window; " << (program.isFinished() ? "ended with status " + juce::String (program.getStatus()) : juce::String ("still running"))
                      << "\n" << outputFile.loadFileAsString();
        return outputFile.loadFileAsString();
    }

    EXPECT_EQ (kill (program.getPid(), SIGTERM), 0);
    EXPECT_TRUE (program.waitForExit (programLimitMs)) << outputFile.loadFileAsString();
    const auto output = outputFile.loadFileAsString();
    EXPECT_TRUE (WIFEXITED (program.getStatus())) << "ended by signal " << WTERMSIG (program.getStatus()) << "\n" << output;
    EXPECT_EQ (WEXITSTATUS (program.getStatus()), 0) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("assert")) << output;
    return output;
}
} // namespace

TEST (StandaloneProgram, ShowsItsWindowWithoutAnAudioDeviceAndQuitsWhenTerminated)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const ScopedTempFolder scratchHome ("zel-program-home");
    const auto output = showWindowThenTerminate (scratchHome.get());
    if (HasFailure())
        return;

    if (machineHasNoAudioDevice())
    {
        EXPECT_TRUE (output.contains ("No audio device is available: ZEL Vantorin runs without audio playback.")) << output;
    }

    // The quit stored the processor's state, the window its position and the holder its setup.
    const auto settings = juce::XmlDocument::parse (settingsFileIn (scratchHome.get()));
    ASSERT_NE (settings, nullptr);
    for (const char* key : { "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" })
        EXPECT_NE (settings->getChildByAttribute ("name", key), nullptr) << key;

    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (settings->getChildByAttribute ("name", "filterState")->getStringAttribute ("val")));
    const auto decoded = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getTagName(), "ZELVantorin");
}

// Settings files gone bad or written by someone else: nested deeper than the parsers can descend
// (the global preset, theme and range lists once crashed every start, an unknown key of the
// program's own file every quit) or cut short (once written over at the first save). With each in
// a fresh home the program shows its window and quits on SIGTERM, and the user's bytes are still
// there: the file as it was, or a copy of it beside the file the program wrote.
TEST (StandaloneProgram, StartsAndQuitsWithDamagedSettingsAndKeepsThem)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const DisplayWindows windows;
    ASSERT_TRUE (windows.isAvailable());

    const auto deepJson = juce::String::repeatedString ("[", 100000);
    const auto settingsWith = [] (const juce::String& key, const juce::String& escapedValue)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + key + "\" val=\"" + escapedValue
               + "\"/>\n</PROPERTIES>\n";
    };
    const juce::String truncated = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"1";

    const auto deepXml = juce::String::repeatedString ("<a>", 100000);
    const struct
    {
        const char* name;
        bool global; // the global settings file, else the program's own
        juce::String text;
        // A file that still reads may be written again, but keeps this key's value; null for the
        // file that no longer reads, which must stay as it is or be copied whole.
        const char* key;
        juce::String value;
    } cases[] = {
        { "deep preset list", true, settingsWith ("presets", deepJson), "presets", deepJson },
        { "deep theme list", true, settingsWith ("themes", deepJson), "themes", deepJson },
        { "deep range list", true, settingsWith ("source", deepJson), "source", deepJson },
        { "cut-short global settings", true, truncated, nullptr, {} },
        { "deep XML in an unknown key", false, settingsWith ("unknownKey", juce::String::repeatedString ("&lt;a&gt;", 100000)),
          "unknownKey", deepXml },
        { "cut-short program settings", false, truncated, nullptr, {} },
        { "program settings larger than the settings cap", false,
          settingsWith ("windowX", "1") + juce::String::repeatedString (" ", static_cast<int> (PluginSettingsDocument::maxBytes)),
          nullptr, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedTempFolder scratchHome ("zel-program-home");
        const ScopedTempFolder scratch ("zel-program-damaged");
        const auto outputFile = scratch.file ("output.txt");
        const auto damaged = c.global ? scratchHome.file (".config/ZEL Vantorin.global.settings") : settingsFileIn (scratchHome.get());
        ASSERT_TRUE (damaged.getParentDirectory().createDirectory());
        ASSERT_TRUE (damaged.replaceWithText (c.text, false, false, "\n"));

        ProgramProcess program (scratchHome.get(), outputFile);
        ASSERT_NE (program.getPid(), 0);

        EXPECT_TRUE (showsWindow (windows, program)) << outputFile.loadFileAsString();

        if (! program.isFinished())
        {
            ASSERT_EQ (kill (program.getPid(), SIGTERM), 0);
            ASSERT_TRUE (program.waitForExit (programLimitMs)) << outputFile.loadFileAsString();
        }
        const auto output = outputFile.loadFileAsString();
        ASSERT_TRUE (WIFEXITED (program.getStatus())) << "ended by signal " << WTERMSIG (program.getStatus()) << "\n" << output;
        EXPECT_EQ (WEXITSTATUS (program.getStatus()), 0) << output;

        bool kept = damaged.loadFileAsString() == c.text;
        if (std::map<juce::String, juce::String> values; c.key != nullptr)
        {
            // Left empty unless the file reads.
            PluginSettingsDocument::read (damaged, values);
            kept = kept || values[c.key] == c.value;
        }
        for (const auto& copy : damaged.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                            damaged.getFileName() + ".damaged-*"))
            kept = kept || copy.loadFileAsString() == c.text;
        EXPECT_TRUE (kept) << "the damaged file is lost\n" << output;
    }
}

// A self-test run keeps four pool threads busy with processors that they make and destroy; quitting
// in the middle once left the program waiting for them forever while they waited for the message
// thread. Quitting by a signal and by the window's close button both end the run.
TEST (StandaloneProgramOnScreenAlone, QuitsInTheMiddleOfASelfTestRun)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const DisplayWindows windows;
    ASSERT_TRUE (windows.isAvailable());

    for (const bool bySignal : { true, false })
    {
        SCOPED_TRACE (bySignal ? "terminated" : "closed");
        const ScopedTempFolder scratchHome ("zel-program-tests-home");
        const ScopedTempFolder scratch ("zel-program-tests-quit");
        const auto outputFile = scratch.file ("output.txt");

        const auto junit = scratch.file ("junit.xml");
        ProgramProcess program (scratchHome.get(), outputFile,
                                { "--unit-tests", "--test-thread-count=4", "--test-junit-path=" + junit.getFullPathName().toStdString() });
        ASSERT_NE (program.getPid(), 0);

        // The main window, the only one before the tests open theirs.
        ::Window mainWindow = 0;
        for (const auto end = juce::Time::getMillisecondCounter() + 60000;
             mainWindow == 0 && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
        {
            mainWindow = windows.windowOf (program.getPid());
            if (mainWindow == 0)
                juce::Thread::sleep (50);
        }
        ASSERT_NE (mainWindow, 0u) << outputFile.loadFileAsString();

        // Into the run: tests are running and many more are queued. The log names every test as
        // it starts.
        const auto startedTests = [&junit]
        {
            const auto log = juce::File (junit.getFullPathName() + ".log").loadFileAsString();
            int count = 0;
            for (int at = log.indexOf ("TEST START"); at >= 0; at = log.indexOf (at + 1, "TEST START"))
                ++count;
            return count;
        };
        for (const auto end = juce::Time::getMillisecondCounter() + 60000;
             startedTests() < 12 && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
            juce::Thread::sleep (50);
        ASSERT_GE (startedTests(), 12) << outputFile.loadFileAsString();
        ASSERT_FALSE (program.isFinished()) << outputFile.loadFileAsString();

        if (bySignal)
            ASSERT_EQ (kill (program.getPid(), SIGTERM), 0);
        else
            ASSERT_TRUE (windows.clickCloseButton (mainWindow));

        // Only the running tests are waited for: seconds, where the fault never ended at all.
        ASSERT_TRUE (program.waitForExit (60000)) << outputFile.loadFileAsString();
        EXPECT_TRUE (WIFEXITED (program.getStatus())) << "ended by signal " << WTERMSIG (program.getStatus()) << "\n"
                                                      << outputFile.loadFileAsString();
    }
}

// Clicks on the shared screen: the Options menu's reset, as the user chooses it.
class ProgramStateFilesOnScreenAlone : public ProgramStateFiles
{
};

TEST_F (ProgramStateFilesOnScreenAlone, ResetToDefaultsForgetsTheRememberedStateAndPositionAndCentresTheWindow)
{
    const DisplayWindows windows;
    ASSERT_TRUE (windows.isAvailable());
    const auto changed = changedState();
    ASSERT_NE (changed, nullptr);

    const auto options = programSettingsOptions();
    const auto settingsFile = settingsFileIn (home);
    {
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("filterState", encodeState (*changed).toBase64Encoding());
        settings.setValue ("windowX", 40);
        settings.setValue ("windowY", 30);
        ASSERT_TRUE (settings.save());
    }

    const auto outputFile = folder.getChildFile ("output.txt");
    ProgramProcess program (home, outputFile);
    ASSERT_NE (program.getPid(), 0);

    ::Window mainWindow = 0;
    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         mainWindow == 0 && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
    {
        mainWindow = windows.windowOf (program.getPid());
        if (mainWindow == 0)
            juce::Thread::sleep (50);
    }
    ASSERT_NE (mainWindow, 0u) << outputFile.loadFileAsString();

    // The window opens where it was left.
    EXPECT_EQ (windows.boundsOf (mainWindow).getPosition(), juce::Point<int> (40, 30));

    // The reset centres the window, and the settings file, saved shortly after, no longer holds
    // the remembered state nor the position.
    const auto screen = windows.screenBounds();
    const auto centred = [&]
    {
        const auto bounds = windows.boundsOf (mainWindow);
        return std::abs (bounds.getCentreX() - screen.getCentreX()) <= 1 && std::abs (bounds.getCentreY() - screen.getCentreY()) <= 1;
    };
    const auto forgotten = [&]
    {
        const juce::PropertiesFile settings (settingsFile, options);
        return ! settings.containsKey ("filterState") && ! settings.containsKey ("windowX") && ! settings.containsKey ("windowY");
    };

    // The Options button at the left of the title bar opens the menu below it; its last item is
    // "Reset to defaults...". A click the program missed while busy is made again.
    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         ! centred() && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
    {
        ::Window menu = windows.windowOf (program.getPid(), mainWindow);
        if (menu == 0)
        {
            ASSERT_TRUE (windows.clickAt (mainWindow, 30, 14));
            for (int i = 0; i < 40 && menu == 0; ++i)
            {
                juce::Thread::sleep (50);
                menu = windows.windowOf (program.getPid(), mainWindow);
            }
        }
        if (menu == 0)
            continue;

        // Placed and sized once it shows; a menu gone meanwhile is opened again.
        juce::Thread::sleep (500);
        const auto menuBounds = windows.boundsOf (menu);
        if (menuBounds.isEmpty() || ! windows.clickAt (menu, menuBounds.getWidth() / 2, menuBounds.getHeight() - 12))
            continue;
        for (int i = 0; i < 60 && ! centred(); ++i)
            juce::Thread::sleep (50);
    }
    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         ! forgotten() && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (100);
    EXPECT_TRUE (centred()) << windows.boundsOf (mainWindow).toString() << " on " << screen.toString();
    EXPECT_TRUE (forgotten()) << settingsFile.loadFileAsString();

    // Quitting then stores the default state.
    ASSERT_EQ (kill (program.getPid(), SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (programLimitMs)) << outputFile.loadFileAsString();
    ASSERT_TRUE (WIFEXITED (program.getStatus())) << outputFile.loadFileAsString();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (juce::PropertiesFile (settingsFile, options).getValue ("filterState")));
    const auto stored = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
    ASSERT_NE (stored, nullptr);

    int atDefault = 0;
    for (const auto& parameter : programParameters())
    {
        double value = 0.0;
        if (! changed->hasAttribute (parameter.id) || ! programDefault (parameter, value))
            continue;
        ++atDefault;
        EXPECT_PRED2 (sameValue, stored->getDoubleAttribute (parameter.id), value) << parameter.id;
    }
    EXPECT_GT (atDefault, 140);
}

// The default theme, as the program's own theme manager shows it.
void loadDefaultTheme (PluginLookAndFeelManager& theme)
{
    PluginParams defaults;
    defaults.resetToDefaults (true, true, true);
    theme.loadColoursFromParams (defaults);
}

TEST (StandaloneProgramOnScreenAlone, WindowShowsTheThemeBackground)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const DisplayWindows windows;
    ASSERT_TRUE (windows.isAvailable());

    PluginLookAndFeelManager theme;
    loadDefaultTheme (theme);
    const auto expected = static_cast<long> (theme.backgroundColour().getARGB() & 0xffffffU);
    const auto framework = static_cast<long> (juce::LookAndFeel_V4::getDarkColourScheme()
                                                  .getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground)
                                                  .getARGB()
                                              & 0xffffffU);
    ASSERT_NE (expected, framework);

    const ScopedTempFolder scratchHome ("zel-program-theme-home");
    const ScopedTempFolder scratch ("zel-program-theme");
    const auto outputFile = scratch.file ("output.txt");
    ProgramProcess program (scratchHome.get(), outputFile);
    ASSERT_NE (program.getPid(), 0);

    // Polled until painted; the limit only ends a test whose window never shows the theme.
    long dominant = -1;
    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         dominant != expected && ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
    {
        juce::Thread::sleep (200);
        dominant = windows.dominantColourOf (program.getPid());
    }
    EXPECT_EQ (dominant, expected) << juce::String::toHexString (static_cast<int> (dominant)) << " "
                                   << outputFile.loadFileAsString();

    const auto screenshot = windows.imageOf (program.getPid());
    ASSERT_TRUE (screenshot.isValid());
    const auto folder = juce::File (ZEL_ARTIFACT_DIR).getChildFile ("standalone");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("window.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (screenshot, out));
    }

    // The window holds the editor's header (the slot buttons, the theme switch, the role labels)
    // and the Options button, drawn by key 3 of the program's theme.
    auto& laf = theme.getLookAndFeel (3);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    };
    const auto count = [&] (juce::Colour c, int tolerance)
    {
        int n = 0;
        for (int y = 0; y < screenshot.getHeight(); ++y)
            for (int x = 0; x < screenshot.getWidth(); ++x)
                n += near (screenshot.getPixelAt (x, y), c) <= tolerance;
        return n;
    };
    const int area = screenshot.getWidth() * screenshot.getHeight();
    // Key 3's key colour is the text colour; the selected slot button ("A") is filled with it.
    const auto key = laf.getPaletteColour (PluginLookAndFeel::keyColour);
    EXPECT_GT (count (key, 12), 100);

    // None of the framework's own dark-scheme colours shows, unless a colour the key draws with is
    // much like it.
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    const auto frameworkScheme = juce::LookAndFeel_V4::getDarkColourScheme();
    for (auto id : { Scheme::windowBackground, Scheme::widgetBackground, Scheme::defaultFill, Scheme::menuBackground,
                     Scheme::highlightedFill })
    {
        const auto c = frameworkScheme.getUIColour (id);
        bool themeHasIt = false;
        for (auto slot : { PluginLookAndFeel::backgroundColour, PluginLookAndFeel::textColour, PluginLookAndFeel::keyColour,
                           PluginLookAndFeel::widgetBackgroundColour, PluginLookAndFeel::buttonOnColour,
                           PluginLookAndFeel::headerBackgroundColour })
            themeHasIt = themeHasIt || near (laf.getPaletteColour (slot), c) < 24;
        if (! themeHasIt)
            EXPECT_LT (count (c, 6), area / 1000) << c.toString();
    }

    ASSERT_EQ (kill (program.getPid(), SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (programLimitMs)) << outputFile.loadFileAsString();
}

namespace
{
// Pixels in area within tolerance of colour, per channel.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}
} // namespace

// The window as the user first sees it: the editor's 1024 x 576 content at the bottom of the
// window, the header right-aligned along its top with the three role labels in their colours,
// the main tab strip on "Optimization" left of it, the visualisation below them. The screenshot is kept with the other test pictures as
// "standalone/editor-header.png".
TEST (StandaloneProgramOnScreenAlone, ScreenshotShowsTheEditorWithItsHeader)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const DisplayWindows windows;
    ASSERT_TRUE (windows.isAvailable());

    PluginLookAndFeelManager theme;
    loadDefaultTheme (theme);
    const auto background = theme.backgroundColour();

    const ScopedTempFolder scratchHome ("zel-program-shot-home");
    const ScopedTempFolder scratch ("zel-program-shot");
    const auto outputFile = scratch.file ("output.txt");
    ProgramProcess program (scratchHome.get(), outputFile);
    ASSERT_NE (program.getPid(), 0);

    // Polled until the header's labels are painted; the limit only ends a test that never shows them.
    juce::Image shot;
    juce::Rectangle<int> content;
    const auto labelArea = [&content] (int x) { return juce::Rectangle<int> (content.getX() + x, content.getY() + 5, 50, 18); };
    const auto labelsShown = [&]
    {
        return pixelsNear (shot, labelArea (862), theme.colourFor (0)) > 5 && pixelsNear (shot, labelArea (916), theme.colourFor (2)) > 5
               && pixelsNear (shot, labelArea (970), theme.colourFor (3)) > 5;
    };
    // Below the header the visualisation: mostly the theme's background, no rows of generic
    // sliders, and its bars in the role colours (the animated placeholder before anything is
    // measured): neither a blank nor a grey window. (Polled as well: a window of a test running
    // beside this one may cover it for a while.)
    const auto coloured = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                n += p.getSaturation() > 0.3f && p.getBrightness() > 0.25f && pixelsNear (shot, { x, y, 1, 1 }, background, 24) == 0;
            }
        return n;
    };
    const auto plainBody = [&]
    {
        const auto body = content.withTrimmedTop (40);
        return pixelsNear (shot, body, background, 4) > body.getWidth() * body.getHeight() / 2 && coloured (body) > 500;
    };

    for (const auto end = juce::Time::getMillisecondCounter() + programLimitMs;
         ! program.isFinished() && juce::Time::getMillisecondCounter() < end;)
    {
        juce::Thread::sleep (300);
        shot = windows.imageOf (program.getPid());
        if (! shot.isValid() || shot.getWidth() < 1024 || shot.getHeight() < 576)
            continue;
        // The window's frame is as wide on every side but the top, which holds the title bar.
        const int frame = (shot.getWidth() - 1024) / 2;
        content = { frame, shot.getHeight() - frame - 576, 1024, 576 };
        if (labelsShown() && plainBody())
            break;
    }

    ASSERT_TRUE (shot.isValid()) << outputFile.loadFileAsString();
    const auto folder = juce::File (ZEL_ARTIFACT_DIR).getChildFile ("standalone");
    ASSERT_TRUE (folder.createDirectory());
    const auto kept = folder.getChildFile ("editor-header.png");
    kept.deleteFile();
    {
        juce::FileOutputStream stream (kept);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, stream));
    }

    EXPECT_EQ ((shot.getWidth() - 1024) % 2, 0) << kept.getFullPathName();
    EXPECT_LE (shot.getWidth() - 1024, 16) << kept.getFullPathName();
    EXPECT_GE (shot.getHeight(), 576 + (shot.getWidth() - 1024));
    EXPECT_TRUE (labelsShown()) << kept.getFullPathName();

    EXPECT_TRUE (plainBody()) << kept.getFullPathName();
    // Left of the header the main tab strip on "Optimization": its tab alone is underlined in
    // the source colour.
    const auto tabArea = [&content] (int x, int width) { return juce::Rectangle<int> (content.getX() + x, content.getY() + 18, width, 9); };
    EXPECT_GT (pixelsNear (shot, tabArea (8, 70), theme.colourFor (0)), 20) << kept.getFullPathName();
    EXPECT_LT (pixelsNear (shot, tabArea (88, 48), theme.colourFor (0)), 5) << kept.getFullPathName();
    // The three labels in three distinct role colours.
    EXPECT_NE (theme.colourFor (0), theme.colourFor (2));
    EXPECT_NE (theme.colourFor (2), theme.colourFor (3));
    EXPECT_NE (theme.colourFor (0), theme.colourFor (3));

    // The screen as a screen recorder sees it, one frame of ffmpeg's X11 grabber kept as
    // "standalone/screen-x11grab.png": the window in its theme's colours, not a blank or grey one.
    const auto grabbed = folder.getChildFile ("screen-x11grab.png");
    grabbed.deleteFile();
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-i",
                                                   juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), "-frames:v", "1",
                                                   grabbed.getFullPathName() }));
    ASSERT_TRUE (ffmpeg.waitForProcessToFinish (programLimitMs));
    EXPECT_EQ (ffmpeg.getExitCode(), 0u) << ffmpeg.readAllProcessOutput();
    const auto screen = juce::ImageFileFormat::loadFrom (grabbed);
    ASSERT_TRUE (screen.isValid()) << grabbed.getFullPathName();
    EXPECT_GT (pixelsNear (screen, screen.getBounds(), background, 4), 1024 * 576 / 2) << grabbed.getFullPathName();
    for (const int role : { 0, 2, 3 })
        EXPECT_GT (pixelsNear (screen, screen.getBounds(), theme.colourFor (role)), 5) << role << " " << grabbed.getFullPathName();

    ASSERT_EQ (kill (program.getPid(), SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (programLimitMs)) << outputFile.loadFileAsString();
}

TEST (StandaloneProgram, WithoutADisplaySaysSoInsteadOfOpeningAWindow)
{
    const ScopedTempFolder scratchHome ("zel-program-home");
    const ScopedTempFolder scratch ("zel-program-no-display");

    for (const auto& arguments : { juce::StringArray(), juce::StringArray { "--savePreset=out.state" } })
    {
        const auto run = runProgram (arguments, scratch.get(), scratchHome.get(), false);
        ASSERT_TRUE (run.finished);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("No display is available: ZEL Vantorin needs an X11 display to open its window.\n"))
            << run.output;
    }
    EXPECT_FALSE (scratch.file ("out.state").exists());
}

namespace
{
// A value of the program's settings file that the framework's holder decodes at start.
struct DamagedSetting
{
    const char* name;
    const char* key;
    juce::String value;
};

void PrintTo (const DamagedSetting& damaged, std::ostream* out)
{
    *out << damaged.name;
}

const DamagedSetting damagedSettings[] = {
    // A negative byte count: the framework's decoder asks for the largest block there is.
    { "StateOfNegativeSize", "filterState", "-1.AAAA" },
    // More bytes declared than the characters hold.
    { "StateLongerThanItsText", "filterState", "2000000000.AAAA" },
    { "DeviceSetupNestedTooDeep", "audioSetup", juce::String::repeatedString ("<a>", 50000) },
};

class StandaloneProgramDamagedSettings : public testing::TestWithParam<DamagedSetting>
{
};
} // namespace

// The framework's holder decodes these values before any of the program's code runs: a negative
// state size once aborted every start, a deep device setup overflowed the stack. With each in a
// fresh home the program shows its window and quits on SIGTERM, the value is dropped with a line
// in its output, and the file as it was lies beside the one the quit wrote.
TEST_P (StandaloneProgramDamagedSettings, StartsDropsTheValueAndKeepsTheFile)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const ScopedTempFolder scratchHome ("zel-program-damaged-settings");
    const auto settingsFile = settingsFileIn (scratchHome.get());
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    // Written as the framework writes plain text values; its own writer would parse each value
    // as XML first, recursively.
    juce::XmlElement document ("PROPERTIES");
    const std::pair<juce::String, juce::String> values[] = { { GetParam().key, GetParam().value },
                                                             { "lastStateFile", "/nowhere/last.state" } };
    for (const auto& [key, value] : values)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }
    ASSERT_TRUE (document.writeTo (settingsFile));
    juce::MemoryBlock original;
    ASSERT_TRUE (settingsFile.loadFileAsData (original));

    const auto output = showWindowThenTerminate (scratchHome.get());
    if (HasFailure())
        return;
    EXPECT_TRUE (output.contains ("the stored " + juce::String (GetParam().key) + " cannot be used and is dropped")) << output;

    // The file as it was, beside the one the quit wrote.
    const auto copies = settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                         settingsFile.getFileName() + ".damaged-*");
    ASSERT_EQ (copies.size(), 1) << output;
    juce::MemoryBlock kept;
    ASSERT_TRUE (copies[0].loadFileAsData (kept));
    EXPECT_TRUE (kept == original);
    EXPECT_TRUE (output.contains (copies[0].getFullPathName())) << output;

    // The quit stored a state the next start can decode, and kept what was good.
    const juce::PropertiesFile settings (settingsFile, programSettingsOptions());
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (settings.getValue ("filterState")));
    const auto decoded = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getTagName(), "ZELVantorin");
    EXPECT_EQ (settings.getValue ("lastStateFile"), "/nowhere/last.state");
}

INSTANTIATE_TEST_SUITE_P (Cases, StandaloneProgramDamagedSettings, testing::ValuesIn (damagedSettings),
                          [] (const testing::TestParamInfo<DamagedSetting>& tested) { return tested.param.name; });
