// Starts the built stand-alone program: it comes up and keeps running; "--help", the
// parameter-traits dump and the state-file options finish before any window is shown, with an
// honest exit code and message.

#include "StandaloneProgramRun.h"

#include <gtest/gtest.h>

namespace
{
// Gives each dump test one scratch folder that serves as the program's working directory. It has
// no display check, unlike ProgramStateFiles, and the tests pass no home to runProgram, so HOME
// stays as inherited.
class ProgramTraitsDump : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.isDirectory()); }

    // Declared before folder, which is initialised from it. Members are built in declaration
    // order, so swapping the two would read scratch before it exists.
    const ScopedTempFolder scratch { "zel-traits" };
    const juce::File folder = scratch.get();
};
} // namespace

TEST (StandaloneProgram, StartsAndKeepsRunning)
{
    // Without a display the program could not open its window, and its early exit would look like
    // a failed start.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    juce::ChildProcess program;
    // Stream flags 0 ask for neither stdout nor stderr, so there is no pipe that the test would
    // have to drain while it sleeps.
    ASSERT_TRUE (program.start (juce::StringArray { ZEL_STANDALONE_PROGRAM }, 0));

    // A program that fails at start-up is gone well within this time.
    juce::Thread::sleep (3000);
    EXPECT_TRUE (program.isRunning());

    // Destroying a ChildProcess does not end its child, so the program has to be killed here or it
    // would outlive the test.
    program.kill();
    program.waitForProcessToFinish (5000);
}

TEST_F (ProgramTraitsDump, WritesTheDefaultFileInTheWorkingDirectory)
{
    // No path option is given, so the file name and its place below are the program's own choice.
    const auto run = runProgram ({ "--dump-param-traits" }, folder);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto file = folder.getChildFile ("ZELVantorin-param-traits.json");
    ASSERT_TRUE (file.existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains ("Wrote parameter traits to file: " + file.getFullPathName()));
    // The closing brace and line end are the last bytes of the JSON, so a file cut short fails
    // here.
    EXPECT_TRUE (file.loadFileAsString().endsWith ("}\r\n"));
}

TEST_F (ProgramTraitsDump, DescribesTheProgramsParameters)
{
    // The test does not make the folder "out" itself: the program has to create it and to resolve
    // the relative path against its working directory.
    const auto run = runProgram ({ "--dump-param-traits", "--dump-param-traits-path=out/traits.json" }, folder);
    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // A missing file and malformed JSON both parse to a void value, which has no dynamic object,
    // so the assertion below covers both.
    const auto document = juce::JSON::parse (folder.getChildFile ("out/traits.json"));
    auto* root = document.getDynamicObject();
    ASSERT_NE (root, nullptr);

    const char* expectedKeys[] = { "version",         "pluginName",       "pluginShortName", "generatedAtUtc", "floatEnumCount",
                                   "floatSupportedCount", "floatParams",  "intEnumCount",    "intSupportedCount", "intParams",
                                   "boolEnumCount",   "boolSupportedCount", "boolParams" };
    const auto& properties = root->getProperties();
    // Properties keep the order in which they were read, so the loop checks the order of the keys
    // as well as their names. The size is asserted first because i also indexes expectedKeys.
    ASSERT_EQ (properties.size(), (int) std::size (expectedKeys));
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), expectedKeys[i]);

    // These counts cover the whole catalogue, including parameters the program does not offer: 207
    // + 75 + 87 = 369, of which 151 are counted as supported further down.
    EXPECT_EQ ((int) document["floatEnumCount"], 207);
    EXPECT_EQ ((int) document["intEnumCount"], 75);
    EXPECT_EQ ((int) document["boolEnumCount"], 87);
    EXPECT_EQ (document["pluginShortName"].toString(), "ZELVantorin");

    // The program's own declarations: gainChangeWrite and its mode, delayCompensation and
    // showCompanion belong to the plug-in only, playbackLoop to the program only.
    int floats = 0, ints = 0, bools = 0;
    // standaloneDeclared returns an int, 1 or 0, so its results can be summed.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        floats += standaloneDeclared (floatParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ints += standaloneDeclared (intParameterInfo (i).host);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        bools += standaloneDeclared (boolParameterInfo (i).host);
    // The fixed total pins the catalogue itself. The three comparisons after it only show that the
    // program and the catalogue agree, which they would still do if both changed together.
    EXPECT_EQ (floats + ints + bools, 151);
    EXPECT_EQ ((int) document["floatSupportedCount"], floats);
    EXPECT_EQ ((int) document["intSupportedCount"], ints);
    EXPECT_EQ ((int) document["boolSupportedCount"], bools);

    const auto floatParams = document["floatParams"];
    const auto boolParams = document["boolParams"];
    // Unsupported parameters have entries too, so a position in an array is the parameter's index
    // in the catalogue. The sizes are asserted because the checks below use fixed positions up to
    // 196.
    ASSERT_EQ (floatParams.size(), 207);
    ASSERT_EQ (document["intParams"].size(), 75);
    ASSERT_EQ (boolParams.size(), 87);

    // Three combinations are covered: latency that is deferred (float 0), latency that is not (int
    // 41) and no latency at all (float 8).
    EXPECT_TRUE ((bool) floatParams[0]["latency"]);
    EXPECT_TRUE ((bool) floatParams[0]["latencyDeferred"]);
    EXPECT_TRUE ((bool) document["intParams"][41]["latency"]);
    EXPECT_FALSE ((bool) document["intParams"][41]["latencyDeferred"]);
    EXPECT_FALSE ((bool) floatParams[8]["latency"]);

    const auto attackMs = floatParams[18];
    EXPECT_EQ (attackMs["id"].toString(), "attackMs");
    // This is the skew that puts a point 400 above the start of a 3000 wide range at the middle of
    // the control: ln 0.5 / ln 0.1333 is about 0.344, and 0.1333 to the power 0.344 is 0.5.
    EXPECT_NEAR ((double) attackMs["parameterSkew"], std::log (0.5) / std::log (400.0 / 3000.0), 1e-5);
    EXPECT_FALSE ((bool) attackMs["parameterSymmetricSkew"]);
    EXPECT_DOUBLE_EQ ((double) attackMs["defaultValue"], 50.0);

    EXPECT_FALSE ((bool) floatParams[196]["supported"]); // gainChangeWrite
    // An unsupported parameter stays in the list so that the positions hold, with an entry of
    // exactly five properties.
    EXPECT_EQ (floatParams[196].getDynamicObject()->getProperties().size(), 5);
    EXPECT_TRUE ((bool) boolParams[39]["supported"]); // playbackLoop
    EXPECT_FALSE ((bool) boolParams[33]["cachedValue"]); // hostBPM resets to false in the program
}

TEST_F (ProgramTraitsDump, FailsWhenTheFolderCannotBeCreated)
{
    // A regular file stands where the path needs a folder, so creating "sub" below it fails
    // whatever rights the test runs with. Removing write permission would not stop a run as root.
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

//==================================================================================================
TEST (StandaloneProgram, HelpPrintsTheUsageAloneAndExits)
{
    // A HOME of its own makes the last check meaningful: a settings file found there could only
    // come from this run.
    const ScopedTempFolder scratchHome ("zel-program-home");
    const ScopedTempFolder scratch ("zel-program-help");

    // Without a display: the usage needs neither a window nor an audio device, and the other
    // options on the same command line do nothing.
    const auto run = runProgram ({ "--help", "--savePreset=out.state", "--dump-param-traits", "--resetParams" },
                                 scratch.get(), scratchHome.get(), false);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0);
    // Compared for equality, not containment, so one extra line from another option or from a
    // failed display connection fails the test.
    EXPECT_EQ (run.output, expectedUsage);
    // Neither out.state nor the default traits file may appear, which shows that the other options
    // were ignored rather than run before the help.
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
        // The bytes are the same in every run. 73 is odd, so the 256 steps give each byte value
        // once, beginning 0x0b, 0x54, 0x9d, 0xe6, while a state file begins 0x56, 0x43, 0x32,
        // 0x21.
        const auto byte = static_cast<char> ((i * 73 + 11) & 0xff);
        randomBytes.append (&byte, 1);
    }
    ASSERT_TRUE (noise.replaceWithData (randomBytes.getData(), randomBytes.getSize()));
    const auto foreign = folder.getChildFile ("foreign.state");
    // A correctly encoded state with another root tag. It passes the decoding that noise.state
    // fails, and so reaches the compatibility check with its different message.
    const auto foreignBytes = encodeState (juce::XmlElement ("OtherStandaloneState"));
    ASSERT_TRUE (foreign.replaceWithData (foreignBytes.getData(), foreignBytes.getSize()));
    ASSERT_TRUE (folder.getChildFile ("a-folder").createDirectory());

    // Only named, never created, so that the save has no folder to go to.
    const auto missingFolder = folder.getChildFile ("no-such-folder");

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };

    // runProgram puts each argument in single quotes, so the shell leaves "~" alone and the
    // program itself has to expand it against HOME. A folder given as a state file is reported as
    // not existing. The noise case also asks for a save, which gives the later check on out.state
    // something to prove.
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
        // The added newline requires the message to end right after the path.
        EXPECT_TRUE (run.output.contains (c.message + "\n")) << c.arguments.joinIntoString (" ") << "\n" << run.output;
    }

    // A refused load saves nothing, and no folder is made for a save.
    EXPECT_FALSE (folder.getChildFile ("out.state").exists());
    EXPECT_FALSE (missingFolder.exists());

    // The refused runs never remembered a state, though their windows stored their position.
    const auto settings = juce::XmlDocument::parse (settingsFileIn (home));
    // Parsing gives null when there is no settings file, so this also shows that the runs wrote
    // one. The windowX check then keeps the missing filterState from passing merely because the
    // file is empty.
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getChildByAttribute ("name", "filterState"), nullptr);
    EXPECT_NE (settings->getChildByAttribute ("name", "windowX"), nullptr);
}

TEST_F (ProgramStateFiles, RefusesDamagedAndHostileStateFilesQuicklyAndSavesNothing)
{
    // One genuine state is used in two forms: its bytes for damage at known offsets, and its
    // decoded tree for a change that leaves the encoding valid.
    const auto saved = runIn ({ "--resetParams", "--savePreset=real.state" });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    juce::MemoryBlock real;
    ASSERT_TRUE (folder.getChildFile ("real.state").loadFileAsData (real));
    const auto realState = decodeState (folder.getChildFile ("real.state"));
    ASSERT_NE (realState, nullptr);

    const auto write = [this] (const char* name, const juce::MemoryBlock& bytes)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns a path.
        EXPECT_TRUE (folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
        return folder.getChildFile (name).getFullPathName();
    };

    // The restore takes nothing it distrusts: binary data outside the snapshots, say. The bpm
    // of the file must never reach a following save.
    auto extraBinary = *realState;
    // A recognisable value in a file that decodes and has the right root, so only the processor's
    // own restore can refuse it.
    extraBinary.setAttribute ("bpm", 77.0);
    extraBinary.setAttribute ("base64:extra", "4.AAAAAA");
    const auto extra = write ("extra-binary.state", encodeState (extraBinary));

    const auto wrongRoot = write ("wrong-root.state", encodeState (juce::XmlElement ("OtherStandaloneState")));
    // The magic number and the length survive in the first half, but the text stops before the
    // root element is closed.
    const auto truncated = write ("truncated.state", juce::MemoryBlock (real.getData(), real.getSize() / 2));

    const auto flipped = [&] (const char* name, std::size_t at, char bits)
    {
        // Works on a copy, so each damaged file differs from the real one in a single byte and the
        // damage does not add up.
        auto copy = real;
        static_cast<char*> (copy.getData())[at] ^= bits;
        return write (name, copy);
    };
    // Offset 0 is the lowest byte of the little-endian magic number: 0x56 becomes 0x57.
    const auto flippedMagic = flipped ("flipped-magic.state", 0, 0x01);
    // The top bit of the length makes it negative; the root's first letter becomes "[".
    const auto flippedLength = flipped ("flipped-length.state", 7, static_cast<char> (0x80));
    // The root is searched for instead of assumed to follow the 8 header bytes, because an XML
    // declaration can stand before it. The view does not own its bytes, so real must stay
    // unchanged while it is in use.
    const std::string_view realBytes (static_cast<const char*> (real.getData()), real.getSize());
    const auto rootAt = realBytes.find ("<ZELVantorin");
    ASSERT_NE (rootAt, std::string_view::npos);
    // The offset plus 1 skips the "<". Flipping the lowest bit of "Z" (0x5a) gives "[" (0x5b),
    // which cannot start a tag name.
    const auto flippedRoot = flipped ("flipped-root.state", static_cast<std::size_t> (rootAt) + 1, 0x01);

    // 100000 levels: the framework's parser would recurse until the stack ends.
    juce::MemoryOutputStream deepText;
    deepText << "<ZELVantorin>";
    // None of the elements is closed. The text is 13 + 100000 * 3 = 300013 bytes, far below the 64
    // MiB limit, so the size check cannot be what refuses this file.
    for (int i = 0; i < 100000; ++i)
        deepText << "<e>";
    juce::MemoryBlock deepBytes;
    {
        // The stream trims the block to the written size only when it is destroyed, so the inner
        // scope has to end before deepBytes is written to disk.
        juce::MemoryOutputStream out (deepBytes, false);
        // The layout is built by hand as copyXmlToBinary writes it: magic number, text length,
        // text, then a zero byte that the length does not count.
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (deepText.getDataSize()));
        out.write (deepText.getData(), deepText.getDataSize());
        out.writeByte (0);
    }
    const auto deep = write ("deep.state", deepBytes);

    const auto fifo = folder.getChildFile ("fifo.state").getFullPathName();
    // Opening a pipe for reading blocks until somebody writes to it, and nobody does here. A
    // program that opened the file before checking its type would hang until the run's limit.
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0644), 0);

    // Sparse: larger than any state, without using the disk.
    const auto huge = folder.getChildFile ("huge.state").getFullPathName();
    {
        const int fd = open (huge.toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (fd, 0);
        // 70,000,000 bytes is just above 64 MiB, which is 67,108,864.
        ASSERT_EQ (ftruncate (fd, 70 * 1000 * 1000), 0);
        close (fd);
    }

    struct Case
    {
        juce::String path;
        juce::String message;
    };

    const juce::String invalid ("Preset file is not a valid standalone state file: ");
    // The order follows how far a file gets, from the processor's refusal to files that must not
    // be read at all: /dev/zero never ends. The flipped root names no message, so for it the
    // output only has to contain a line end, and the exit code and the missing out.state carry the
    // check.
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
        // Unsigned subtraction gives the right duration even when the millisecond counter wraps
        // during the run.
        const auto elapsed = juce::Time::getMillisecondCounter() - started;

        ASSERT_TRUE (run.finished) << c.path;
        EXPECT_EQ (run.exitCode, 1) << c.path << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message + "\n")) << c.path << "\n" << run.output;
        // Half the run's limit is 60000 ms, so a refusal that comes only after a long parse fails
        // even though the run itself finished.
        EXPECT_LT (elapsed, static_cast<juce::uint32> (programLimitMs / 2)) << c.path;
        // Checked after each case, so that a file saved by mistake is blamed on the input that
        // caused it.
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
            // Lives only for the run and is gone before the target is read back. The result is
            // declared outside this block to outlive it, as ::Run because the test base class has
            // a member named Run that hides the alias.
            const WriterTargets::FullDisk full (targets, target);
            run = runIn ({ "--resetParams", "--savePreset=" + target.path.getFullPathName() });
        }

        // Each target states whether it may be replaced. A refusal has to show in the exit code as
        // well as in the message.
        EXPECT_EQ (run.exitCode, target.writable ? 0 : 1) << target.kind << "\n" << run.output;
        if (target.writable)
        {
            // The target has to hold a complete state that decodes, not just some bytes.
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
    // changedState also leaves defaults.state in the folder, which is read again below as the
    // baseline.
    const auto changed = changedState();
    ASSERT_NE (changed, nullptr);
    const auto changedBytes = encodeState (*changed);
    ASSERT_TRUE (folder.getChildFile ("changed.state").replaceWithData (changedBytes.getData(), changedBytes.getSize()));

    // The load path is relative and the save path absolute, so both forms are used in one run.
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
        // Counts the parameters whose value in the preset really differs from the default. A
        // program that ignored the preset would pass the comparison below for all the others.
        moved += sameValue (changed->getDoubleAttribute (parameter.id), defaults->getDoubleAttribute (parameter.id)) ? 0 : 1;
        ASSERT_TRUE (saved->hasAttribute (parameter.id)) << parameter.id;
        // The tolerance follows the first argument: 1e-5 for values up to 1, but 0.03 for a value
        // of 3000.
        EXPECT_PRED2 (sameValue, saved->getDoubleAttribute (parameter.id), changed->getDoubleAttribute (parameter.id))
            << parameter.id << " was " << defaults->getStringAttribute (parameter.id);
    }
    EXPECT_EQ (notStored, juce::StringArray ("gainReduction"));
    // The program offers 151 parameters, one is not stored and the look-ahead budget is left alone
    // on purpose, so a count far below this means that otherValue no longer moves them.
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
        // The setting holds the same binary form as a state file, as base64 text.
        settings.setValue ("filterState", encodeState (*changed).toBase64Encoding());
        // Saved explicitly, since the program is a separate process and sees only what is on disk.
        ASSERT_TRUE (settings.save());
    }
    // Read back through a new object, so that the comparison at the end is between two values that
    // both came from the file.
    const auto remembered = juce::PropertiesFile (settingsFile, options).getValue ("filterState");

    // The control run: without --resetParams the remembered values must come through. If the
    // program never read them, the reset run would show defaults and pass for the wrong reason.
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
        // False marks a parameter that has no default for a reset to write, so its value after the
        // reset is left unchecked.
        if (programDefault (parameter, value))
        {
            ++resetToDefault;
            EXPECT_PRED2 (sameValue, resetState->getDoubleAttribute (parameter.id), value) << parameter.id;
        }
    }
    // Guards the loop: if programDefault began to return false for most parameters, hardly
    // anything would be compared.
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

    // A deep copy, so defaults stays clean for the preset that is made from it below.
    auto remembered = *defaults;
    auto* slots = remembered.getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    auto* slot = slots->getChildByAttribute ("slot", "1");
    ASSERT_NE (slot, nullptr);
    // Makes sure the next line overwrites a value the program wrote itself and does not add an
    // attribute it might never read.
    ASSERT_TRUE (slot->hasAttribute ("f_bpm"));
    // 77 serves as a marker: finding it in a saved slot means the remembered state leaked into the
    // new one.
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
    // The slots have to be missing from the file, since slots of its own would overwrite the
    // marker and hide a leak.
    withoutSlots.removeChildElement (withoutSlots.getChildByName ("ABSlotsStringIDs"), true);
    const auto presetBytes = encodeState (withoutSlots);
    ASSERT_TRUE (folder.getChildFile ("no-slots.state").replaceWithData (presetBytes.getData(), presetBytes.getSize()));

    // Both runs save to the same out.state, and the exit code asserted for each shows that the
    // file read afterwards was written by that run.
    for (const auto& arguments : { juce::StringArray { "--loadPreset=no-slots.state", "--savePreset=out.state" },
                                   juce::StringArray { "--resetParams", "--savePreset=out.state" } })
    {
        const auto run = runIn (arguments);
        ASSERT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ") << "\n" << run.output;

        const auto saved = decodeState (folder.getChildFile ("out.state"));
        ASSERT_NE (saved, nullptr);
        const auto* savedSlots = saved->getChildByName ("ABSlotsStringIDs");
        // The preset had no slots, so their presence here shows that the program writes fresh ones
        // of its own.
        ASSERT_NE (savedSlots, nullptr);
        const auto* savedSlot = savedSlots->getChildByAttribute ("slot", "1");
        ASSERT_NE (savedSlot, nullptr);
        EXPECT_NE (savedSlot->getDoubleAttribute ("f_bpm"), 77.0) << arguments.joinIntoString (" ");

        // Opened anew from disk after each run, so the second run is known to start with the
        // marker still remembered.
        EXPECT_EQ (juce::PropertiesFile (settingsFile, options).getValue ("filterState"), rememberedText);
    }
}
