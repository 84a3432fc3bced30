#include "ScopedTempFolder.h"
#include "WriterTargets.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginSettingsDocument.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Stands in for a product's settings object: two text keys of its own besides the UI scale.
class TestGlobals : public PluginGlobals
{
public:
    using PluginGlobals::PluginGlobals;

    juce::String first { "default" };
    juce::String second { "default" };
    int resets = 0;

protected:
    void loadSettings (const juce::PropertySet& properties) override
    {
        first = properties.getValue ("first", "default");
        second = properties.getValue ("second", "default");
    }

    void saveSettings (juce::PropertySet& properties) const override
    {
        properties.setValue ("first", first);
        properties.setValue ("second", second);
    }

    void resetSettings() override
    {
        first = "default";
        second = "default";
        ++resets;
    }
};

class CapturingLogger : public juce::Logger
{
public:
    juce::StringArray messages;

private:
    void logMessage (const juce::String& message) override { messages.add (message); }
};

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

juce::PropertiesFile::Options readOnlyOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    return options;
}

juce::String readValue (const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile properties (file, readOnlyOptions());
    return properties.getValue (key, "absent");
}

bool isValidSettingsFile (const juce::File& file)
{
    return file.existsAsFile() && juce::PropertiesFile (file, readOnlyOptions()).isValidFile();
}

// Replaces the settings file as another process (or an older version of the program) would.
void writeSettings (const juce::File& file, Pairs pairs)
{
    ASSERT_TRUE (file.deleteFile());
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile properties (file, options);
    for (const auto& [key, value] : pairs)
        properties.setValue (key, value);
    ASSERT_TRUE (properties.save());
}

juce::Array<juce::File> damagedCopies (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".damaged-*");
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class PluginGlobalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.isDirectory());
        juce::Logger::setCurrentLogger (&logger);
        scale.reset();
    }

    void TearDown() override
    {
        scale.reset();
        juce::Logger::setCurrentLogger (nullptr);
        juce::File ("/var/tmp").getChildFile (lockName).deleteFile();
        juce::File ("/tmp").getChildFile (lockName).deleteFile();
    }

    std::unique_ptr<PluginGlobalsStore> makeStore (const juce::File& settingsFile) const
    {
        return std::make_unique<PluginGlobalsStore> (settingsFile, lockName);
    }

    const ScopedTempFolder scratch { "zel-common-globals" };
    const juce::File folder = scratch.get();
    const juce::File file = folder.getChildFile ("test.global.settings");
    // ctest runs every test in its own process, several at once: a shared lock name would make
    // them wait for each other's synchronisations and time out under load.
    const juce::String lockName = "ZEL-test-" + folder.getFileName();
    CapturingLogger logger;
    PluginUiScale scale;
};
} // namespace

TEST_F (PluginGlobalsTest, TwoStoresOnOneFileKeepEachOthersKeysAndTheUsersOwn)
{
    writeSettings (file, { { "userKey", "keep me" } });

    auto staleStore = makeStore (file);
    auto otherStore = makeStore (file);
    TestGlobals stale (*staleStore);
    TestGlobals other (*otherStore);
    stale.synchroniseMode2();
    other.synchroniseMode2();

    other.second = "saved";
    other.synchroniseMode0();
    EXPECT_EQ (readValue (file, "second"), "saved");

    stale.first = "changed";
    EXPECT_TRUE (stale.hasUnsavedChanges());
    stale.saveIfChanged();
    EXPECT_FALSE (stale.hasUnsavedChanges());

    EXPECT_EQ (readValue (file, "first"), "changed");
    EXPECT_EQ (readValue (file, "second"), "saved") << "a key the writer did not change is not overwritten";
    EXPECT_EQ (readValue (file, "userKey"), "keep me") << "keys no object knows survive every write";
    EXPECT_EQ (readValue (file, "scaleFactor"), "100%");
    EXPECT_EQ (stale.second, "default") << "mode 0 does not read once the object has loaded";

    stale.synchroniseMode1();
    EXPECT_EQ (stale.second, "saved");
    EXPECT_EQ (stale.first, "changed");
}

TEST_F (PluginGlobalsTest, UnchangedValueYieldsToANewerOneButIsRestoredWhenMissing)
{
    writeSettings (file, { { "scaleFactor", "100%" }, { "first", "old" }, { "second", "old" } });

    auto staleStore = makeStore (file);
    auto otherStore = makeStore (file);
    TestGlobals stale (*staleStore);
    TestGlobals other (*otherStore);
    stale.synchroniseMode2();
    other.synchroniseMode2();

    other.first = "newer";
    other.synchroniseMode0();

    stale.second = "mine";
    stale.synchroniseMode0();
    EXPECT_EQ (readValue (file, "first"), "newer");
    EXPECT_EQ (readValue (file, "second"), "mine");

    writeSettings (file, { { "userKey", "only this" } });
    stale.synchroniseMode0();

    EXPECT_EQ (readValue (file, "first"), "old");
    EXPECT_EQ (readValue (file, "second"), "mine");
    EXPECT_EQ (readValue (file, "scaleFactor"), "100%");
    EXPECT_EQ (readValue (file, "userKey"), "only this");
}

TEST_F (PluginGlobalsTest, SynchronisingWithoutChangesNeverRewritesTheFile)
{
    writeSettings (file, { { "scaleFactor", "120%" }, { "first", "stored" }, { "second", "stored" } });
    const auto before = fileBytes (file);

    auto store = makeStore (file);
    TestGlobals globals (*store);
    globals.synchroniseMode2();
    EXPECT_EQ (globals.first, "stored");
    EXPECT_EQ (scale.getScaleText(), "120%");

    EXPECT_FALSE (globals.hasUnsavedChanges());
    globals.saveIfChanged();
    globals.synchroniseMode0();
    globals.synchroniseMode1();

    EXPECT_EQ (fileBytes (file), before);
}

TEST_F (PluginGlobalsTest, FirstSynchronisationReadsTheFileAndWritesNothingInAnyMode)
{
    writeSettings (file, { { "first", "stored" } });
    const auto before = fileBytes (file);

    auto store = makeStore (file);
    TestGlobals globals (*store);
    globals.first = "local";
    scale.setScaleText ("130%");
    EXPECT_FALSE (globals.hasUnsavedChanges()) << "nothing counts as changed before the first read";

    globals.synchroniseMode0();

    EXPECT_EQ (globals.first, "stored");
    EXPECT_EQ (scale.getScaleText(), "100%") << "a missing key reads its default";
    EXPECT_EQ (fileBytes (file), before);
}

TEST_F (PluginGlobalsTest, ScaleFactorTravelsThroughTheFile)
{
    auto store = makeStore (file);
    TestGlobals globals (*store);
    globals.synchroniseMode2();

    globals.getUiScale().setScaleText ("85%");
    EXPECT_TRUE (globals.hasUnsavedChanges());
    globals.saveIfChanged();
    EXPECT_EQ (readValue (file, "scaleFactor"), "85%");

    writeSettings (file, { { "scaleFactor", "300%" } });
    globals.synchroniseMode1();
    EXPECT_EQ (scale.getScaleText(), "100%") << "an out-of-range stored scale reads as the default";
}

namespace
{
struct CorruptCase
{
    const char* name;
    juce::MemoryBlock bytes;
};

juce::MemoryBlock textBytes (const char* text)
{
    return { text, std::strlen (text) };
}

std::vector<CorruptCase> corruptCases()
{
    const unsigned char garbage[] = { 0x00, 0xff, 0x13, 0x9c, 0x7f, 0x00, 0x42, 0xe1, 0x08, 0xaa, 0x55, 0x01 };
    const auto manyEntities = textBytes (("<PROPERTIES><VALUE name=\"first\"><SETUP name=\""
                                          + juce::String::repeatedString ("&quot;", 2'000'000) + "\"/></VALUE></PROPERTIES>")
                                             .toRawUTF8());

    return {
        { "garbage bytes", juce::MemoryBlock (garbage, sizeof (garbage)) },
        { "truncated XML", textBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"first\" val=\"sto") },
        { "other XML document", textBytes ("<?xml version=\"1.0\"?>\n<SOMETHING first=\"stored\"/>\n") },
        { "plain text", textBytes ("not settings") },
        { "empty file", juce::MemoryBlock() },
        { "XML value of 12 MB of entities", manyEntities },
    };
}
} // namespace

TEST_F (PluginGlobalsTest, CorruptFileIsReportedReadAsDefaultsAndHealedOnTheNextSave)
{
    for (const auto& c : corruptCases())
    {
        SCOPED_TRACE (c.name);
        logger.messages.clear();
        scale.setScaleText ("90%");
        ASSERT_TRUE (file.deleteFile());
        // An empty block would delete the file instead of leaving an empty one.
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto store = makeStore (file);
        TestGlobals globals (*store);
        globals.first = "unset";
        globals.synchroniseMode2();

        EXPECT_EQ (globals.first, "default");
        EXPECT_EQ (globals.second, "default");
        EXPECT_EQ (scale.getScaleText(), "100%");
        ASSERT_EQ (logger.messages.size(), 1);
        EXPECT_TRUE (logger.messages[0].contains (file.getFullPathName()));
        EXPECT_EQ (fileBytes (file), c.bytes) << "loading alone leaves the file as it was";

        globals.first = "healed";
        globals.synchroniseMode0();

        EXPECT_TRUE (isValidSettingsFile (file));
        EXPECT_EQ (readValue (file, "first"), "healed");
        EXPECT_EQ (readValue (file, "second"), "default");
        EXPECT_EQ (readValue (file, "scaleFactor"), "100%");
        EXPECT_FALSE (globals.hasUnsavedChanges());

        // The user's file as it was is kept beside it before the write, and the log says where.
        const auto copies = damagedCopies (file);
        ASSERT_EQ (copies.size(), 1);
        EXPECT_EQ (fileBytes (copies[0]), c.bytes);
        EXPECT_TRUE (logger.messages.contains ("The damaged global settings file was kept as " + copies[0].getFullPathName()))
            << logger.messages.joinIntoString ("\n");
        ASSERT_TRUE (copies[0].deleteFile());
    }
}

TEST_F (PluginGlobalsTest, FileCorruptedAfterAGoodReadIsReplacedByTheLastGoodKeys)
{
    writeSettings (file, { { "userKey", "keep me" }, { "first", "stored" } });

    auto store = makeStore (file);
    TestGlobals globals (*store);
    globals.synchroniseMode2();
    EXPECT_EQ (globals.first, "stored");

    const auto truncated = textBytes ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"user");
    ASSERT_TRUE (file.replaceWithData (truncated.getData(), truncated.getSize()));

    globals.second = "changed";
    globals.synchroniseMode0();

    EXPECT_EQ (logger.messages.size(), 2);
    ASSERT_EQ (damagedCopies (file).size(), 1);
    EXPECT_EQ (fileBytes (damagedCopies (file)[0]), truncated);
    EXPECT_TRUE (isValidSettingsFile (file));
    EXPECT_EQ (readValue (file, "userKey"), "keep me");
    EXPECT_EQ (readValue (file, "first"), "stored");
    EXPECT_EQ (readValue (file, "second"), "changed");
}

TEST_F (PluginGlobalsTest, UnreadablePathIsReportedNeverReplacedAndKeepsValuesInMemory)
{
    const auto unreadable = folder.getChildFile ("unreadable.global.settings");
    ASSERT_TRUE (unreadable.createDirectory());

    auto store = makeStore (unreadable);
    TestGlobals blocked (*store);
    blocked.first = "unset";
    blocked.synchroniseMode2();

    EXPECT_EQ (blocked.first, "default") << "mode 2 reads the store's copy, empty here";
    EXPECT_EQ (logger.messages.size(), 1);

    blocked.first = "kept";
    blocked.synchroniseMode0();
    blocked.saveIfChanged();
    blocked.synchroniseMode1();

    EXPECT_TRUE (unreadable.isDirectory());
    EXPECT_EQ (blocked.first, "kept");
    EXPECT_FALSE (blocked.hasUnsavedChanges()) << "the store never counts as loaded";
}

TEST_F (PluginGlobalsTest, FailedSaveKeepsTheChangePendingUntilASaveSucceeds)
{
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the settings folder should be"));
    const auto unwritable = blocker.getChildFile ("test.global.settings");

    auto store = makeStore (unwritable);
    TestGlobals globals (*store);
    globals.synchroniseMode2();

    globals.first = "pending";
    globals.synchroniseMode0();
    EXPECT_FALSE (unwritable.exists());
    EXPECT_TRUE (globals.hasUnsavedChanges());

    ASSERT_TRUE (blocker.deleteFile());
    globals.saveIfChanged();

    EXPECT_EQ (readValue (unwritable, "first"), "pending");
    EXPECT_FALSE (globals.hasUnsavedChanges());
}

TEST_F (PluginGlobalsTest, FailedSaveOverAnUnparsableFileStaysPendingOnTheNextAttempt)
{
    // The kernel's version file opens and reads but is no settings file, and nobody can replace it.
    const juce::File readOnly ("/proc/version");
    if (! readOnly.existsAsFile())
        GTEST_SKIP() << "needs a readable file that cannot be replaced";

    auto store = makeStore (readOnly);
    TestGlobals globals (*store);
    globals.synchroniseMode2();

    globals.first = "pending";
    globals.synchroniseMode0();
    EXPECT_TRUE (globals.hasUnsavedChanges());

    globals.synchroniseMode1();
    EXPECT_TRUE (globals.hasUnsavedChanges()) << "a second failed attempt must not count the change as saved";
    EXPECT_EQ (globals.first, "pending");
}

TEST_F (PluginGlobalsTest, WhatCannotBeReadSafelyIsReportedWithoutBlockingAndOnlyUnparsedTextIsHealed)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        // Whether the next save replaces it, as it replaces any text that is no settings file.
        bool healed;
    };

    const std::vector<Case> cases {
        { "larger than the cap",
          [] (const juce::File& f) {
              // Sparse, so it costs no disk.
              const int fd = open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
              const bool sized = fd >= 0 && ftruncate (fd, static_cast<off_t> (PluginSettingsDocument::maxBytes) + 1) == 0;
              return fd >= 0 && close (fd) == 0 && sized;
          },
          false },
        // Opening it the ordinary way would wait for a writer that never comes.
        { "fifo", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }, false },
        { "nested deeper than the parser can take",
          [] (const juce::File& f) {
              return f.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"first\">", 100000));
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        logger.messages.clear();
        const auto target = folder.getChildFile ("bounded.global.settings");
        ASSERT_TRUE (target.deleteFile());
        ASSERT_TRUE (c.make (target));
        const auto sizeBefore = target.getSize();

        auto store = makeStore (target);
        TestGlobals globals (*store);
        globals.first = "unset";
        globals.synchroniseMode2();

        EXPECT_EQ (globals.first, "default");
        ASSERT_EQ (logger.messages.size(), 1);
        EXPECT_TRUE (logger.messages[0].contains (target.getFullPathName()));

        globals.first = "changed";
        globals.synchroniseMode0();

        if (c.healed)
        {
            EXPECT_EQ (readValue (target, "first"), "changed");
        }
        else
        {
            EXPECT_EQ (target.getSize(), sizeBefore);
            EXPECT_EQ (globals.first, "changed") << "the value stays in memory";
        }
    }
}

TEST_F (PluginGlobalsTest, SavesReplaceOnlyARegularFileOrWriteThroughALinkAndKeepTheOldFileOnFailure)
{
    const WriterTargets targets (folder);

    for (const auto& target : targets.all())
    {
        SCOPED_TRACE (target.kind);
        auto store = makeStore (target.path);
        TestGlobals globals (*store);
        globals.synchroniseMode2();

        globals.first = "a value that a full disk has no room for";
        {
            const WriterTargets::FullDisk full (targets, target);
            globals.synchroniseMode0();
        }

        const auto expected = PluginSettingsDocument::toXmlText (store->properties.getAllProperties());
        EXPECT_TRUE (targets.check (target, expected));

        // A save that failed on a file it could read stays pending; what it cannot read it never
        // counted as read, so nothing is pending there.
        EXPECT_EQ (globals.hasUnsavedChanges(), target.kind == "full disk");
    }
}

TEST_F (PluginGlobalsTest, DestroyingAStoreNeverWritesTheFile)
{
    for (const bool fileExists : { true, false })
    {
        SCOPED_TRACE (fileExists ? "existing file" : "missing file");
        file.deleteFile();
        if (fileExists)
            writeSettings (file, { { "first", "stored" } });
        const auto before = fileBytes (file);

        auto store = makeStore (file);
        {
            TestGlobals globals (*store);
            globals.synchroniseMode2();
            globals.first = "never synchronised";
        }
        store->properties.setValue ("first", "changed in memory");
        store.reset();

        EXPECT_EQ (file.exists(), fileExists);
        EXPECT_EQ (fileBytes (file), before);
    }
}

TEST_F (PluginGlobalsTest, InMemoryStoreKeepsValuesAcrossSynchronisationsAndTouchesNoFile)
{
    PluginGlobalsStore store { juce::File(), lockName };
    EXPECT_TRUE (store.inMemory);

    TestGlobals engine (store);
    engine.synchroniseMode2();
    engine.first = "mine";
    engine.getUiScale().setScaleText ("110%");
    engine.synchroniseMode0();

    EXPECT_EQ (store.properties.getValue ("first"), "mine");
    EXPECT_EQ (store.properties.getValue ("scaleFactor"), "110%");
    EXPECT_FALSE (engine.hasUnsavedChanges());

    // As another engine of the process would have written it.
    store.properties.setValue ("second", "from another engine");
    engine.synchroniseMode1();

    EXPECT_EQ (engine.second, "from another engine");
    EXPECT_EQ (engine.first, "mine");
    EXPECT_EQ (scale.getScaleText(), "110%");

    EXPECT_FALSE (PluginGlobals::getSettingsOptions().getDefaultFile().exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PluginGlobalsTest, ResetToDefaultsResetsScaleAndKeysAndSaves)
{
    auto store = makeStore (file);
    TestGlobals globals (*store);
    globals.synchroniseMode2();
    globals.first = "custom";
    globals.getUiScale().setScaleText ("120%");
    globals.synchroniseMode0();
    EXPECT_EQ (readValue (file, "scaleFactor"), "120%");

    globals.resetToDefaults();

    EXPECT_EQ (globals.resets, 1);
    EXPECT_EQ (scale.getScaleText(), "100%");
    EXPECT_EQ (readValue (file, "first"), "default");
    EXPECT_EQ (readValue (file, "scaleFactor"), "100%");
}

TEST_F (PluginGlobalsTest, ProcessStoreIsOneFileInTheConfigFolderWithOneLockName)
{
    EXPECT_EQ (&PluginGlobals::shared(), &PluginGlobals::shared());
    EXPECT_EQ (PluginGlobals::getSettingsOptions().getDefaultFile(),
               juce::File ("~/.config").getChildFile ("ZEL Vantorin.global.settings"));
    EXPECT_EQ (PluginGlobals::getSettingsLockName(), "ZEL-settings-zel-vantorin");

    // A test program is no stand-alone program, so "--unit-tests" never applies and the store is
    // on the file, here below the tests' temporary home folder.
    EXPECT_FALSE (PluginGlobals::shared().inMemory);
    EXPECT_EQ (PluginGlobals::shared().file, PluginGlobals::getSettingsOptions().getDefaultFile());
}
