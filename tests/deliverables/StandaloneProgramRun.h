#pragma once

// What the stand-alone program's tests share: starting the built program with a working
// directory, a HOME and a display of their own, its settings and state files, and the windows it
// shows on the test's display.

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
inline Run runProgram (const juce::StringArray& arguments, const juce::File& workingDirectory, const juce::File& home = {},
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

inline int standaloneDeclared (HostExposure host) { return host == HostExposure::both || host == HostExposure::standaloneOnly; }

inline juce::File settingsFileIn (const juce::File& home) { return home.getChildFile (".config/ZEL Vantorin.settings"); }

// The settings file's options as the program opens it.
inline juce::PropertiesFile::Options programSettingsOptions()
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

inline std::unique_ptr<juce::XmlElement> decodeState (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

inline juce::MemoryBlock encodeState (const juce::XmlElement& state)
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

inline std::vector<ProgramParameter> programParameters()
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
inline double otherValue (const ProgramParameter& parameter, double current)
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

inline bool sameValue (double a, double b) { return std::abs (a - b) <= 1e-5 * std::max (1.0, std::abs (a)); }

// The catalogue's default as the program stores it; false when a full reset does not write it.
inline bool programDefault (const ProgramParameter& parameter, double& value)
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
inline bool showsWindow (const DisplayWindows& windows, ProgramProcess& program)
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

inline bool machineHasNoAudioDevice()
{
    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, nullptr, true);
    return devices.getCurrentAudioDevice() == nullptr;
}
} // namespace
