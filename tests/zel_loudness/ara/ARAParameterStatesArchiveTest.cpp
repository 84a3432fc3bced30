// Target states in the document archive: the parameter trees in the framework's binary XML form,
// the committed tree only in the committed stage, and what the reader refuses.
#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include "ArchiveTestStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The gains passed in this file (-3.5, -1, -6) are exact in binary, so they can be compared with
// == after a trip through text.
juce::ValueTree parameterTree (float gain)
{
    juce::ValueTree tree ("LoudnessParameterState");
    tree.setProperty ("outputGainV2", gain, nullptr);
    tree.setProperty ("preferDark", true, nullptr);
    return tree;
}

// The framework's binary XML form of a text: magic, the text's byte count, the text, a zero.
std::vector<char> binaryXml (const std::string& text)
{
    // The count leaves out the closing zero, so a text of n bytes gives n + 9 bytes in all: 4 for
    // the magic, 4 for the count, n, and 1.
    auto bytes = ArchiveBytes().int32 (0x21324356).int32 (static_cast<std::uint32_t> (text.size())).bytes;
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

// A block as the archive holds it: int64 size, then the bytes.
std::vector<char> block (const std::vector<char>& payload)
{
    // The 64-bit size is put together from its low word and a zero high word, which holds for
    // payloads below 4 GiB.
    auto bytes = ArchiveBytes().int32 (static_cast<std::uint32_t> (payload.size())).int32 (0).bytes;
    bytes.insert (bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// A block with its four-character tag in front, as the archive stores a parameter tree. The tag
// goes in without a terminating zero, so the bytes before the payload are 4 + 8 = 12. Four
// characters are read from the pointer, so a shorter literal must not be passed.
std::vector<char> tagged (const char* tag, const std::vector<char>& payload)
{
    auto bytes = ArchiveBytes().raw ({ tag[0], tag[1], tag[2], tag[3] }).bytes;
    const auto body = block (payload);
    bytes.insert (bytes.end(), body.begin(), body.end());
    return bytes;
}

// Joins pieces into one archive image. A braced list of characters such as { 'L', 'A' } is a part
// of its own, which allows cut-off tails.
std::vector<char> concat (std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// Holds one '<' itself, which counts towards the number of '<' the reader accepts in a text.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
} // namespace

// Writes one tagged tree and takes the bytes apart field by field with a plain JUCE stream, not
// with the archive's reader, so that a mistake shared by writer and reader would still show.
TEST (ARAParameterStatesArchive, ATreeIsWrittenInTheBinaryXmlFormOfTheFramework)
{
    juce::MemoryOutputStream out;
    ARAArchiveWriter writer (out);
    const auto tree = parameterTree (-3.5f);
    ASSERT_TRUE (writer.writeTaggedState (LoudnessARAArchiveFormat::parameterMagic, tree));

    // With false the stream reads the memory of out in place instead of copying it, so nothing may
    // be written to out before the last read from in.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    char tag[4];
    in.read (tag, 4);
    EXPECT_EQ (std::string (tag, 4), "APRM");
    const auto size = in.readInt64();
    // Only one block was written, so its size must cover everything behind the size field.
    ASSERT_EQ (size, in.getNumBytesRemaining());
    EXPECT_EQ (static_cast<std::uint32_t> (in.readInt()), 0x21324356u);
    const auto textLength = in.readInt();
    // The 9 bytes that are not text are the magic (4), the count (4) and the closing zero (1).
    // This stops the test before a wrong count is used to size the string below.
    ASSERT_EQ (textLength, size - 9);
    std::string text (static_cast<std::size_t> (textLength), '\0');
    in.read (text.data(), textLength);
    EXPECT_EQ (in.readByte(), 0);

    // One line, the declaration first, the parameters as attributes of the one element.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // A reverse search from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ (text.rfind (declaration, 0), 0u);
    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("LoudnessParameterState"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getDoubleAttribute ("outputGainV2"), -3.5);

    // An invalid tree is refused without failing the writer.
    EXPECT_FALSE (writer.writeTaggedState (LoudnessARAArchiveFormat::parameterMagic, juce::ValueTree()));
    EXPECT_TRUE (writer.ok());
    // 12 is the tag plus the size field of the first tree. The total has not grown, so the refused
    // tree left neither a tag nor a size behind.
    EXPECT_EQ (static_cast<std::int64_t> (out.getDataSize()), 12 + size);
}

// Walks the written bytes tag by tag, then reads the same bytes back through the archive's reader.
// Both directions have to agree on when a committed tree belongs to the record.
TEST (ARAParameterStatesArchive, TheCommittedTreeIsWrittenOnlyInTheCommittedStage)
{
    // Without withCommitted the committed tree stays default-constructed and therefore invalid.
    // The number of expected tags also decides the check after reading back: two tags mean a valid
    // committed tree, one means none.
    struct Case
    {
        const char* name;
        ARATargetStage stage;
        bool withCommitted;
        std::vector<std::string> tags;
    };

    // The stages none and started are given a valid committed tree on purpose: it has to be
    // dropped because of the stage, not because it is missing.
    const Case cases[] = {
        { "none", ARA_TARGET_STAGE_NONE, true, { "APRM" } },
        { "committed with a committed tree", ARA_TARGET_STAGE_COMMITTED, true, { "APRM", "ACPM" } },
        { "committed, the committed tree equal to the current one", ARA_TARGET_STAGE_COMMITTED, false, { "APRM" } },
        { "started", ARA_TARGET_STAGE_STARTED, true, { "APRM" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ARATargetParameterStates states;
        states.stage = c.stage;
        states.current = parameterTree (-1.0f);
        if (c.withCommitted)
            states.committed = parameterTree (-6.0f);

        juce::MemoryOutputStream out;
        ARAArchiveWriter writer (out);
        ASSERT_TRUE (writer.writeParameterStates (states));

        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        // The stage comes first, as a bare 32-bit integer without tag or size.
        EXPECT_EQ (in.readInt(), static_cast<int> (c.stage));
        std::vector<std::string> tags;
        while (! in.isExhausted())
        {
            char tag[4];
            in.read (tag, 4);
            tags.emplace_back (tag, 4);
            // Skipping by the stored size lands on the next tag only if that size is exact. A
            // wrong one would show up as garbage in the list of tags.
            in.skipNextBytes (in.readInt64());
        }
        EXPECT_EQ (tags, c.tags);

        // And back.
        const auto bytes = std::vector<char> (static_cast<const char*> (out.getData()),
                                              static_cast<const char*> (out.getData()) + out.getDataSize());
        ArchiveTestStream stream (bytes);
        ARAArchiveReader reader (stream);
        ARATargetParameterStates read;
        ASSERT_TRUE (reader.readParameterStates (read));
        EXPECT_EQ (read.stage, c.stage);
        // XML carries the values as text, so the expected tree makes the same trip through XML
        // before the comparison, instead of being compared with the float and bool set above.
        EXPECT_TRUE (read.current.isEquivalentTo (juce::ValueTree::fromXml (*states.current.createXml())));
        EXPECT_EQ (read.committed.isValid(), c.tags.size() == 2);
    }

    // A target whose current tree is missing fails its record, the writer stays usable.
    juce::MemoryOutputStream out;
    ARAArchiveWriter writer (out);
    EXPECT_FALSE (writer.writeParameterStates ({}));
    EXPECT_TRUE (writer.ok());
}

// The bytes start at the size field, without a tag, because readParameterState is called directly
// here. The cases show two separate limits: how many '<' the text may hold, and what the parsed
// element may look like.
TEST (ARAParameterStatesArchive, TheReaderTakesOneElementWithAttributesOnly)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
        std::vector<std::string> attributes; // those the tree then holds
    };

    // Three '<' pass and four do not. The child element case has four: declaration, opening tag,
    // child and closing tag. Two comments and the element make three, and the declaration in front
    // of them makes four. The document type stays at three and is refused all the same, so the
    // count alone is not enough.
    const Case cases[] = {
        { "attributes only", declaration + "<LoudnessParameterState a=\"1\" b=\"-2.5\"/>", true, { "a", "b" } },
        { "no declaration", "<LoudnessParameterState a=\"1\"/>", true, { "a" } },
        { "a NaN attribute disappears, the others stay",
          declaration + "<LoudnessParameterState a=\"1\" n=\"nan\" b=\"2\"/>", true, { "a", "b" } },
        { "a child element", declaration + "<LoudnessParameterState a=\"1\"><x/></LoudnessParameterState>", false, {} },
        { "three '<' with comments", "<!--a--><!--b--><LoudnessParameterState a=\"1\"/>", true, { "a" } },
        { "four '<' with comments", declaration + "<!--a--><!--b--><LoudnessParameterState a=\"1\"/>", false, {} },
        { "another root", declaration + "<PluginState a=\"1\"/>", false, {} },
        // Three '<' as well; the framework would expand the entity anew at each reference.
        { "a document type", "<!DOCTYPE LoudnessParameterState [<!ENTITY e \"1\">]><LoudnessParameterState a=\"&e;\"/>", false, {} },
        { "no XML", "LoudnessParameterState", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = block (binaryXml (c.text));
        ArchiveTestStream stream (bytes);
        ARAArchiveReader reader (stream);
        // A type that no archive text uses, so a refused text can be seen to leave the caller's
        // tree as it was.
        juce::ValueTree tree ("untouched");

        EXPECT_EQ (reader.readParameterState (tree), c.accepted);
        // Refusing a tree is not a stream error: the reader must stay usable for what follows in
        // the archive.
        EXPECT_TRUE (reader.ok());

        if (! c.accepted)
        {
            EXPECT_TRUE (tree.hasType ("untouched"));
            continue;
        }

        ASSERT_TRUE (tree.hasType ("LoudnessParameterState"));
        std::vector<std::string> names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.push_back (tree.getPropertyName (i).toString().toStdString());
        // Compares the order as well as the names, so the attributes have to arrive in the order
        // of the text.
        EXPECT_EQ (names, c.attributes);
    }

    // Not the framework's magic.
    auto bytes = binaryXml ("<LoudnessParameterState a=\"1\"/>");
    // Only the first byte of the magic changes. Size, count and text stay consistent, so nothing
    // but the magic can be the reason for the refusal.
    bytes[0] = 'X';
    const auto wrongMagic = block (bytes);
    ArchiveTestStream stream (wrongMagic);
    ARAArchiveReader reader (stream);
    juce::ValueTree tree;
    EXPECT_FALSE (reader.readParameterState (tree));
}

// Checks where the stream stands after each record as well as the result, because the next reader
// starts at that position.
TEST (ARAParameterStatesArchive, StageAndTagsOfARecordedState)
{
    const auto state = binaryXml ("<LoudnessParameterState a=\"1\"/>");
    const auto committed = binaryXml ("<LoudnessParameterState a=\"2\"/>");

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        bool accepted;
        bool newer;
        bool withCommitted;
        std::int64_t position; // where the stream stands afterwards
    };

    const auto stage = [] (std::uint32_t s) { return ArchiveBytes().int32 (s).bytes; };
    const auto aprm = tagged ("APRM", state);
    const auto acpm = tagged ("ACPM", committed);
    // The stage's 4 bytes plus the tagged tree. The text here has 31 characters, so its binary
    // form takes 40 bytes, the tagged block 52, and this position is 56.
    const auto aprmEnd = static_cast<std::int64_t> (4 + aprm.size());

    // The positions show how far each read goes. A stage that is not accepted ends it at 4, a
    // wrong first tag at 8. A committed tree in the wrong stage is refused right after its tag, at
    // 56 + 4 = 60, with its block unread. An unknown or cut-off tag after the parameters is not an
    // error, and the stream stands at 56 again, in front of it.
    const Case cases[] = {
        { "stage 0", concat ({ stage (0), aprm }), true, false, false, aprmEnd },
        { "stage 1 with its committed tree", concat ({ stage (1), aprm, acpm }), true, false, true,
          aprmEnd + static_cast<std::int64_t> (acpm.size()) },
        { "a committed tree in stage 2", concat ({ stage (2), aprm, acpm }), false, false, false, aprmEnd + 4 },
        { "a committed tree in stage 0", concat ({ stage (0), aprm, acpm }), false, false, false, aprmEnd + 4 },
        { "another tag after it is left for the next reader", concat ({ stage (1), aprm, tagged ("LANA", { 'x' }) }),
          true, false, false, aprmEnd },
        { "fewer than a tag's bytes after it", concat ({ stage (0), aprm, { 'L', 'A' } }), true, false, false, aprmEnd },
        { "stage 3 from a newer writer", concat ({ stage (3), aprm }), false, true, false, 4 },
        { "negative stage", concat ({ stage (0xffffffffu), aprm }), false, false, false, 4 },
        { "no parameter tag", concat ({ stage (0), tagged ("ACPM", state) }), false, false, false, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveTestStream stream (c.bytes);
        ARAArchiveReader reader (stream);
        ARATargetParameterStates states;
        // Set beforehand so that a refused record can be checked to leave the caller's stage
        // alone.
        states.stage = ARA_TARGET_STAGE_STARTED;

        EXPECT_EQ (reader.readParameterStates (states), c.accepted);
        EXPECT_TRUE (reader.ok());
        // Tells a stage above the known range, which a later format may define, from a damaged
        // one: 3 sets the flag, -1 does not.
        EXPECT_EQ (reader.newerRecord, c.newer);
        EXPECT_EQ (stream.getPosition(), c.position);

        if (c.accepted)
        {
            EXPECT_TRUE (states.current.isValid());
            EXPECT_EQ (states.committed.isValid(), c.withCommitted);
            if (c.withCommitted)
            {
                // The two trees differ only in this value, 1 against 2, so a mix-up of current and
                // committed would be noticed.
                EXPECT_EQ (states.committed.getProperty ("a").toString(), "2");
            }
        }
        else
        {
            EXPECT_EQ (states.stage, ARA_TARGET_STAGE_STARTED);
        }
    }
}
