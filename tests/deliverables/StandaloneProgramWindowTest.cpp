// The stand-alone program's window: it comes up with and without an audio device, quits when the
// session ends it, keeps damaged settings, resets its remembered state and position, and draws the
// theme's background and the editor's header.

#include "StandaloneProgramRun.h"

#include <gtest/gtest.h>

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
