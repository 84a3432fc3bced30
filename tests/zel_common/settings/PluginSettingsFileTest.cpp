// The stand-alone settings file: the framework's format both ways, a bounded read that never
// blocks or swallows what is not a settings file, and a save that replaces only a regular file,
// keeping one that could not be used.
#include "settings/PluginSettingsFile.h"

#include "ScopedTempFolder.h"
#include "WriterTargets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

TEST (PluginSettingsFile, ReadsAndWritesTheFrameworksFormat)
{
    const ScopedTempFolder scratch ("zel-settings-format");
    const auto file = scratch.file ("program.settings");
    const juce::String setup ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"out\"/>");
    {
        juce::PropertiesFile framework (file, frameworkOptions());
        framework.setValue ("windowX", 12);
        framework.setValue ("filterState", "21.ABCD");
        framework.setValue ("audioSetup", juce::parseXML (setup).get());
        ASSERT_TRUE (framework.save());
    }

    {
        PluginSettingsFile settings (file);
        EXPECT_TRUE (settings.loadedOk());
        EXPECT_EQ (settings.getIntValue ("windowX"), 12);
        EXPECT_EQ (settings.getValue ("filterState"), "21.ABCD");
        EXPECT_EQ (settings.getValue ("audioSetup"), setup);
        EXPECT_FALSE (settings.needsToBeSaved());

        settings.setValue ("windowY", 34);
        EXPECT_TRUE (settings.needsToBeSaved());
        ASSERT_TRUE (settings.save().wasOk());
        EXPECT_FALSE (settings.needsToBeSaved());
    }

    const juce::PropertiesFile framework (file, frameworkOptions());
    EXPECT_EQ (framework.getIntValue ("windowY"), 34);
    EXPECT_EQ (framework.getValue ("filterState"), "21.ABCD");
    EXPECT_NE (framework.getXmlValue ("audioSetup"), nullptr);

    // A missing file is an empty set, read fine; the folder is made when it is saved.
    PluginSettingsFile fresh (scratch.file ("new/program.settings"));
    EXPECT_TRUE (fresh.loadedOk());
    EXPECT_TRUE (fresh.getAllProperties().size() == 0);
    fresh.setValue ("k", "v");
    EXPECT_TRUE (fresh.save().wasOk());
    EXPECT_TRUE (scratch.file ("new/program.settings").existsAsFile());
}

TEST (PluginSettingsFile, RefusesWhatIsNoSettingsFileAndReplacesOnlyRegularFiles)
{
    const ScopedTempFolder scratch ("zel-settings-targets");

    // Too large (sparse, so it costs no disk) and nested deeper than the parser can take.
    const auto huge = scratch.file ("huge.settings");
    const int fd = open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (ftruncate (fd, static_cast<off_t> (PluginSettingsFile::maxBytes) + 1), 0);
    close (fd);

    const auto deep = scratch.file ("deep.settings");
    ASSERT_TRUE (deep.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 100000)));

    for (const auto& file : { huge, deep })
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (file.loadFileAsData (original));
        {
            PluginSettingsFile settings (file);
            EXPECT_FALSE (settings.loadedOk()) << file.getFileName();
            EXPECT_EQ (settings.getAllProperties().size(), 0) << file.getFileName();
            settings.setValue ("windowX", 12);
        }

        // The first save keeps the file as it was beside the one it writes.
        const auto copies = scratch.get().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".damaged-*");
        ASSERT_EQ (copies.size(), 1) << file.getFileName();
        juce::MemoryBlock kept;
        ASSERT_TRUE (copies[0].loadFileAsData (kept));
        EXPECT_TRUE (kept == original) << file.getFileName();
        EXPECT_EQ (PluginSettingsFile (file).getIntValue ("windowX"), 12) << file.getFileName();
    }

    // A copy that cannot be made (a file-size limit stops its writes here) leaves the file as it
    // was, and the save pending.
    {
        const auto kept = scratch.get().getNumberOfChildFiles (juce::File::findFiles);
        ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), static_cast<off_t> (PluginSettingsFile::maxBytes) + 1), 0);
        PluginSettingsFile settings (huge);
        settings.setValue ("windowX", 34);

        rlimit before {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
        const auto handler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit small { 1 << 20, before.rlim_max };
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        const auto saved = settings.save();
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, handler);

        EXPECT_TRUE (saved.failed());
        EXPECT_EQ (huge.getSize(), static_cast<juce::int64> (PluginSettingsFile::maxBytes) + 1);
        EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), kept);
        EXPECT_TRUE (settings.needsToBeSaved());
    }

    const WriterTargets targets (scratch.get());
    for (const auto& target : targets.all())
    {
        PluginSettingsFile settings (target.path);
        // The regular targets hold text, not settings; nothing else is read at all.
        EXPECT_FALSE (settings.loadedOk()) << target.kind;

        settings.setValue ("windowX", "a value that a full disk has no room for");
        juce::Result saved = juce::Result::ok();
        {
            const WriterTargets::FullDisk full (targets, target);
            saved = settings.save();
        }

        EXPECT_EQ (saved.wasOk(), target.writable) << target.kind;
        EXPECT_TRUE (targets.check (target, settings.toXmlText()));

        // A failed save stays pending; the destructor's attempt fails the same way.
        EXPECT_EQ (settings.needsToBeSaved(), ! target.writable) << target.kind;
    }
}
