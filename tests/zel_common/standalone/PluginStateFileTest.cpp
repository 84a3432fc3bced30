#include "processor/PluginAudioProcessor.h"
#include "standalone/PluginStateFile.h"

#include "ScopedTempFolder.h"
#include "WriterTargets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

// State files hold exactly the processor's state bytes; every refusal names the full path and
// leaves files and processor as they were.

namespace
{
juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

class PluginStateFileTest : public ::testing::Test
{
protected:
    const ScopedTempFolder scratch { "zel-state-file" };
    const juce::File folder = scratch.get();
};
} // namespace

TEST_F (PluginStateFileTest, ReadRefusesWhatHoldsNoState)
{
    const auto empty = folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create());
    const auto subFolder = folder.getChildFile ("sub");
    ASSERT_TRUE (subFolder.createDirectory());

    struct Case
    {
        juce::File file;
        juce::String message;
    };
    // Larger than any state, without the disk space: a sparse file.
    const auto huge = folder.getChildFile ("huge.state");
    const int fd = open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (ftruncate (fd, static_cast<off_t> (PluginStateFile::maxBytes) + 1), 0);
    close (fd);

    const WriterTargets targets (folder);
    const auto target = [&] (const char* kind)
    {
        for (const auto& t : targets.all())
            if (t.kind == kind)
                return t.path;
        return juce::File();
    };

    std::vector<Case> cases {
        { folder.getChildFile ("missing.state"), "State file does not exist: " },
        { subFolder, "State file does not exist: " },
        { empty, "State file is empty: " },
        { huge, "State file is larger than 64 MiB: " },
        { target ("fifo"), "State file is not a regular file: " },
    };
    if (const auto device = target ("device"); device != juce::File())
        cases.push_back ({ device, "State file is not a regular file: " });

    for (const auto& c : cases)
    {
        juce::MemoryBlock block = bytes ("stale");
        const auto result = PluginStateFile::read (c.file, block);
        EXPECT_EQ (result.getErrorMessage(), c.message + c.file.getFullPathName());
        EXPECT_TRUE (block.isEmpty()) << c.message;
    }
}

TEST_F (PluginStateFileTest, WriteRefusesAndKeepsTheOldFile)
{
    const auto file = folder.getChildFile ("kept.state");
    ASSERT_TRUE (file.replaceWithText ("old"));

    // Written as a whole, read back unchanged.
    const auto written = bytes ("new state");
    ASSERT_TRUE (PluginStateFile::write (file, written).wasOk());
    juce::MemoryBlock readBack;
    ASSERT_TRUE (PluginStateFile::read (file, readBack).wasOk());
    EXPECT_EQ (readBack, written);

    EXPECT_EQ (PluginStateFile::write (file, {}).getErrorMessage(),
               "Refusing to write an empty state file: " + file.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), "new state");

    const auto missing = folder.getChildFile ("no-folder");
    EXPECT_EQ (PluginStateFile::write (missing.getChildFile ("x.state"), written).getErrorMessage(),
               "State file directory does not exist: " + missing.getFullPathName());
    EXPECT_FALSE (missing.exists());

    const auto occupied = folder.getChildFile ("occupied");
    ASSERT_TRUE (occupied.createDirectory());
    EXPECT_EQ (PluginStateFile::write (occupied, written).getErrorMessage(),
               "Failed to write state file: " + occupied.getFullPathName());
    EXPECT_TRUE (occupied.isDirectory());
}

TEST_F (PluginStateFileTest, WriteReplacesOnlyRegularFiles)
{
    const WriterTargets targets (folder);
    const auto state = bytes ("a complete saved state, longer than a full disk can take");

    for (const auto& target : targets.all())
    {
        juce::Result result = juce::Result::ok();
        {
            const WriterTargets::FullDisk full (targets, target);
            result = PluginStateFile::write (target.path, state);
        }

        EXPECT_EQ (result.wasOk(), target.writable) << target.kind;
        if (result.failed())
            EXPECT_EQ (result.getErrorMessage(), "Failed to write state file: " + target.path.getFullPathName());
        EXPECT_TRUE (targets.check (target, state.toString()));
    }
}

TEST_F (PluginStateFileTest, PathsFromTheCommandLine)
{
    struct Case
    {
        juce::String path;
        juce::File expected;
    };
    const Case cases[] = {
        { "/tmp/a.state", juce::File ("/tmp/a.state") },
        { "~/a.state", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("a.state") },
        { "a.state", juce::File::getCurrentWorkingDirectory().getChildFile ("a.state") },
        { "../b/a.state", juce::File::getCurrentWorkingDirectory().getParentDirectory().getChildFile ("b/a.state") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginStateFile::resolvePath (c.path), c.expected) << c.path;
}

TEST_F (PluginStateFileTest, OptionsRoundTripAndRefuseForeignStates)
{
    PluginAudioProcessor source;
    auto* parameter = source.getParameters()[0];
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.9f : 0.1f);
    const auto changedValue = parameter->getValue();

    const auto path = folder.getChildFile ("state.bin").getFullPathName();
    ASSERT_TRUE (PluginStateFile::savePresetOption (&source, path).wasOk());

    PluginAudioProcessor target;
    ASSERT_NE (target.getParameters()[0]->getValue(), changedValue);
    ASSERT_TRUE (PluginStateFile::loadPresetOption (&target, path).wasOk());
    EXPECT_FLOAT_EQ (target.getParameters()[0]->getValue(), changedValue);

    // Refusals leave the processor as it was; the command-line messages end with a newline.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherApp"), foreign);
    const auto foreignFile = folder.getChildFile ("foreign.state");
    ASSERT_TRUE (foreignFile.replaceWithData (foreign.getData(), foreign.getSize()));
    const auto noiseFile = folder.getChildFile ("noise.state");
    ASSERT_TRUE (noiseFile.replaceWithText ("not a state"));

    PluginAudioProcessor untouched;
    const auto before = untouched.getParameters()[0]->getValue();
    struct Case
    {
        juce::String path;
        juce::String message;
    };
    const Case cases[] = {
        { foreignFile.getFullPathName(), "Preset file is not compatible with this standalone app: " + foreignFile.getFullPathName() + "\n" },
        { noiseFile.getFullPathName(), "Preset file is not a valid standalone state file: " + noiseFile.getFullPathName() + "\n" },
        { folder.getChildFile ("missing").getFullPathName(),
          "State file does not exist: " + folder.getChildFile ("missing").getFullPathName() + "\n" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PluginStateFile::loadPresetOption (&untouched, c.path).getErrorMessage(), c.message);
        EXPECT_EQ (untouched.getParameters()[0]->getValue(), before) << c.path;
    }

    EXPECT_EQ (PluginStateFile::loadPresetOption (nullptr, path).getErrorMessage(), "Failed to access the standalone processor.\n");
    EXPECT_EQ (PluginStateFile::savePresetOption (nullptr, path).getErrorMessage(), "Failed to access the standalone processor.\n");
    EXPECT_EQ (PluginStateFile::savePresetOption (&source, folder.getChildFile ("none/x").getFullPathName()).getErrorMessage(),
               "State file directory does not exist: " + folder.getChildFile ("none").getFullPathName() + "\n");
}

// The window's "Save current state..." and "Load a saved state..." run these once a file is
// chosen, and show the message of a refusal as it stands.
TEST_F (PluginStateFileTest, TheWindowsLoadAndSaveRefuseAsTheOptionsDo)
{
    PluginAudioProcessor processor;
    auto* parameter = processor.getParameters()[0];
    ASSERT_NE (parameter, nullptr);
    const auto before = parameter->getValue();

    const WriterTargets targets (folder);
    juce::File fifo;
    for (const auto& t : targets.all())
        if (t.kind == "fifo")
            fifo = t.path;

    // The framework's binary XML form around a text, written by hand: parsing it is the fault.
    const auto binaryFile = [this] (const char* name, const juce::String& text)
    {
        juce::MemoryOutputStream binary;
        binary.writeInt (0x21324356);
        binary.writeInt (static_cast<int> (text.getNumBytesAsUTF8()) + 1);
        binary << text;
        binary.writeByte (0);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (binary.getData(), binary.getDataSize()));
        return file;
    };

    // A document nested far deeper than the framework's parser takes, and one whose declared
    // entity it would expand anew at each of 8,000 references (minutes for a 34 kB file).
    const auto deepFile = binaryFile ("deep.state", juce::String::repeatedString ("<a>", 100000));
    const auto declaredFile = binaryFile ("declared.state", "<!DOCTYPE PluginState [ <!ENTITY e \"" + juce::String::repeatedString ("x", 10000)
                                                                + "\"> ]><PluginState other=\""
                                                                + juce::String::repeatedString ("&e;", 8000) + "\"/>");

    const std::pair<juce::File, juce::String> refused[] = {
        { fifo, "State file is not a regular file: " },
        { deepFile, "Preset file is not a valid standalone state file: " },
        { declaredFile, "Preset file is not a valid standalone state file: " },
    };
    for (const auto& [file, message] : refused)
    {
        EXPECT_EQ (PluginStateFile::loadProcessorState (processor, file).getErrorMessage(), message + file.getFullPathName());
        EXPECT_EQ (parameter->getValue(), before) << message;
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    for (const auto& target : targets.all())
    {
        juce::Result saved = juce::Result::ok();
        {
            const WriterTargets::FullDisk full (targets, target);
            saved = PluginStateFile::saveProcessorState (processor, target.path);
        }

        EXPECT_EQ (saved.wasOk(), target.writable) << target.kind;
        // The kinds and old contents; the state is binary, so its bytes are compared below.
        EXPECT_TRUE (targets.check (target, target.writable ? target.path.loadFileAsString() : juce::String()));
        if (target.writable)
        {
            juce::MemoryBlock written;
            ASSERT_TRUE (target.path.loadFileAsData (written));
            EXPECT_EQ (written, state) << target.kind;
            EXPECT_TRUE (PluginStateFile::loadProcessorState (processor, target.path).wasOk()) << target.kind;
        }
    }
}
