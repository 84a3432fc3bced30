#pragma once

// How settings objects that share one settings file keep it in step: a change saved by one
// instance reaches the file without overwriting what another instance wrote meanwhile, a stale
// instance picks the other's value up when it reloads, an unchanged instance leaves the file
// byte for byte alone, a settings path that cannot be read (a folder) is never replaced and the
// value set in memory stays, and a file that does not parse is replaced by a valid one on the
// next save. Works in a fresh folder under the temporary directory, deleted however the check
// ends; each check goes through PluginTest::expect.
//
// The settings type is a parameter (constructed from a store, with the texts first and second)
// so that a faulty stand-in can show that each fault is caught.

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTestGlobals.h"

class PluginTestGlobalsStorage
{
public:
    static constexpr const char* functionName = "runGlobalsStorageTest";

    // The value of key in the settings file, "absent" when it has none; never writes the file.
    static juce::String readValue (const juce::File& file, const juce::String& key);

    static juce::String makeLockName();

    template <typename Globals>
    static void check()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zel-common-globals", {});
        expect (folder.createDirectory().wasOk(), "folder.createDirectory()", __LINE__);
        const ScopedFolder removeAtEnd { folder };

        const auto file = folder.getChildFile ("test.global.settings");
        const auto lockName = makeLockName();

        {
            PluginGlobalsStore s1 (file, lockName);
            PluginGlobalsStore s2 (file, lockName);
            Globals stale (s1);
            Globals other (s2);

            stale.synchroniseMode2();
            other.synchroniseMode2();

            other.second = "saved";
            other.synchroniseMode0();

            stale.first = "changed";
            stale.saveIfChanged();

            expect (readValue (file, "first") == "changed", "readValue(file, \"first\") == \"changed\"", __LINE__);
            expect (readValue (file, "second") == "saved", "readValue(file, \"second\") == \"saved\"", __LINE__);

            stale.synchroniseMode1();
            expect (stale.second == "saved", "stale.second == \"saved\"", __LINE__);
        }

        {
            const auto before = file.loadFileAsString();
            PluginGlobalsStore s3 (file, lockName);
            Globals unchanged (s3);
            unchanged.synchroniseMode2();
            unchanged.saveIfChanged();
            expect (file.loadFileAsString() == before, "file.loadFileAsString() == before", __LINE__);
        }

        {
            const auto unreadable = folder.getChildFile ("unreadable.global.settings");
            expect (unreadable.createDirectory().wasOk(), "unreadable.createDirectory()", __LINE__);

            PluginGlobalsStore s4 (unreadable, lockName);
            Globals blocked (s4);
            blocked.synchroniseMode2();
            blocked.first = "kept";
            blocked.synchroniseMode0();
            blocked.saveIfChanged();

            expect (unreadable.isDirectory(), "unreadable.isDirectory()", __LINE__);
            expect (blocked.first == "kept", "blocked.first == \"kept\"", __LINE__);
        }

        {
            const auto corrupt = folder.getChildFile ("corrupt.global.settings");
            expect (corrupt.replaceWithText ("not settings", false, false, nullptr), "corrupt.replaceWithText(\"not settings\")", __LINE__);

            PluginGlobalsStore s5 (corrupt, lockName);
            Globals healed (s5);
            healed.synchroniseMode2();
            healed.first = "healed";
            healed.synchroniseMode0();

            expect (readValue (corrupt, "first") == "healed", "readValue(corrupt, \"first\") == \"healed\"", __LINE__);
            expect (readValue (corrupt, "second") == "default", "readValue(corrupt, \"second\") == \"default\"", __LINE__);
        }
    }

private:
    struct ScopedFolder
    {
        ~ScopedFolder() { folder.deleteRecursively (false); }
        juce::File folder;
    };

    static void expect (bool condition, const char* expression, int line)
    {
        PluginTest::expect (condition, expression, __FILE__, line, functionName);
    }
};
