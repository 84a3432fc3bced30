#include "engine/LoudnessSnapshots.h"

#include "dsp/Ebur128State.h"
#include "engine/LoudnessBase64Text.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessSnapshotFiles.h"

#include <algorithm>
#include <limits>

namespace
{
const juce::Identifier snapshotsType ("Snapshots");
const juce::Identifier channelCountProperty ("channelCount");
const juce::Identifier measurementTypeProperty ("measurementType");
const juce::Identifier binCountProperty ("binCount");
const juce::String base64Prefix ("base64:");


juce::Identifier bucketsProperty (int channel)
{
    return "channel_" + juce::String (channel) + "_buckets";
}

// The framework's reading of an integer (leading spaces, a sign, the digits up to the first other
// character), saturating instead of overflowing; a number that is not a whole one within range
// reads as the largest value, which every check refuses.
juce::int64 readInteger (const juce::var& value)
{
    constexpr auto huge = std::numeric_limits<juce::int64>::max();

    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);

    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        return (d >= -9.0e18 && d <= 9.0e18) ? static_cast<juce::int64> (d) : huge;
    }

    if (! value.isString())
        return 0;

    const auto text = value.toString().trimStart();
    auto p = text.getCharPointer();
    const auto negative = *p == '-';

    if (negative || *p == '+')
        ++p;

    juce::int64 result = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (result > (huge - 9) / 10)
            return huge;

        result = result * 10 + static_cast<juce::int64> (*p - '0');
    }

    return negative ? -result : result;
}

juce::Result checkElement (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);

        if (name.startsWith (base64Prefix) && ! LoudnessBase64Text::isIntact (element.getAttributeValue (i)))
            return juce::Result::fail ("The snapshot data \"" + name.substring (base64Prefix.length())
                                       + "\" in <" + element.getTagName() + "> is damaged.");
    }

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            return juce::Result::fail ("The snapshot file holds text where only elements belong.");

        const auto result = checkElement (*child);

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}
} // namespace

//==================================================================================================
const char* LoudnessSnapshots::kindName (int kind) noexcept
{
    switch (kind)
    {
        case 1: return "Normal";
        case 2: return "Target";
        case 3: return "Output";
        default: return "Source";
    }
}

bool LoudnessSnapshots::isKnownBinCount (std::int64_t binCount) noexcept
{
    return binCount == LoudnessHistograms::binCountFor (LoudnessHistograms::levelMinimum, LoudnessHistograms::levelMaximum,
                                                        LoudnessHistograms::levelBinWidth)
        || binCount == LoudnessHistograms::binCountFor (LoudnessHistograms::levelMinimum,
                                                        LoudnessHistograms::alternateMaximum,
                                                        LoudnessHistograms::levelBinWidth);
}

void LoudnessSnapshots::resize (int channelCount)
{
    for (auto& slot : slots)
        slot.channels.resize (static_cast<std::size_t> (std::max (channelCount, 0)));
}

const LoudnessSnapshots::Channel* LoudnessSnapshots::channelAt (int kind, int channel) const noexcept
{
    if (kind < 0 || kind >= kindCount || channel < 0 || channel >= getChannelCount())
        return nullptr;

    return &slots[static_cast<std::size_t> (kind)].channels[static_cast<std::size_t> (channel)];
}

void LoudnessSnapshots::setChannelBuckets (int kind, int channel, int binCount, const std::int32_t* bins, bool copy)
{
    if (channelAt (kind, channel) == nullptr || binCount < 0)
        return;

    auto& slot = slots[static_cast<std::size_t> (kind)];
    auto& entry = slot.channels[static_cast<std::size_t> (channel)];

    if (! copy)
    {
        entry.attached = bins;
        slot.attachedBinCount = binCount;

        if (! entry.capturePending)
            return;
    }

    if (bins == nullptr && binCount > 0)
        return;

    entry.snapshot.assign (bins, bins + binCount);
    entry.hasSnapshot = true;
    slot.snapshotBinCount = binCount;
    entry.capturePending = false;
}

void LoudnessSnapshots::clearSlot (int kind, bool enable)
{
    if (kind < 0 || kind >= kindCount)
        return;

    auto& slot = slots[static_cast<std::size_t> (kind)];

    for (auto& entry : slot.channels)
    {
        if (! enable)
        {
            std::vector<std::int32_t>().swap (entry.snapshot);
            entry.hasSnapshot = false;
        }

        entry.capturePending = enable;
    }

    if (! enable)
        slot.snapshotBinCount = 0;
}

const std::int32_t* LoudnessSnapshots::getSnapshot (int kind, int channel) const noexcept
{
    const auto* entry = channelAt (kind, channel);

    // A copy of another length than the slot's, left from an earlier copy, would be read past its end.
    if (entry == nullptr || ! entry->hasSnapshot
        || entry->snapshot.size() != static_cast<std::size_t> (getSnapshotBinCount (kind)))
        return nullptr;

    return entry->snapshot.data();
}

int LoudnessSnapshots::getSnapshotBinCount (int kind) const noexcept
{
    return kind >= 0 && kind < kindCount ? slots[static_cast<std::size_t> (kind)].snapshotBinCount : 0;
}

const std::int32_t* LoudnessSnapshots::getAttached (int kind, int channel) const noexcept
{
    const auto* entry = channelAt (kind, channel);
    return entry != nullptr ? entry->attached : nullptr;
}

int LoudnessSnapshots::getAttachedBinCount (int kind) const noexcept
{
    return kind >= 0 && kind < kindCount ? slots[static_cast<std::size_t> (kind)].attachedBinCount : 0;
}

bool LoudnessSnapshots::isCapturePending (int kind, int channel) const noexcept
{
    const auto* entry = channelAt (kind, channel);
    return entry != nullptr && entry->capturePending;
}

//==================================================================================================
juce::ValueTree LoudnessSnapshots::writeSnapshots (int channelCount, int kind, bool singleKind) const
{
    juce::ValueTree root (snapshotsType);
    root.setProperty (channelCountProperty, channelCount, nullptr);

    for (int k = 0; k < kindCount; ++k)
    {
        if (singleKind && k != kind)
            continue;

        const auto bins = getSnapshotBinCount (k);
        juce::ValueTree element (kindName (k));
        element.setProperty (binCountProperty, bins, nullptr);

        for (int i = 0; i < channelCount; ++i)
        {
            const auto* values = getSnapshot (k, i);

            if (values == nullptr)
                continue;

            juce::MemoryBlock bytes (static_cast<std::size_t> (bins) * 4);
            auto* out = static_cast<std::uint8_t*> (bytes.getData());

            for (int b = 0; b < bins; ++b)
            {
                const auto u = static_cast<std::uint32_t> (values[b]);
                out[4 * b] = static_cast<std::uint8_t> (u);
                out[4 * b + 1] = static_cast<std::uint8_t> (u >> 8);
                out[4 * b + 2] = static_cast<std::uint8_t> (u >> 16);
                out[4 * b + 3] = static_cast<std::uint8_t> (u >> 24);
            }

            element.setProperty (bucketsProperty (i), juce::var (std::move (bytes)), nullptr);
        }

        if (element.getNumProperties() > 1)
            root.appendChild (element, nullptr);
    }

    if (singleKind)
        root.setProperty (measurementTypeProperty, kindName (kind), nullptr);

    return root;
}

juce::Result LoudnessSnapshots::checkShape (const juce::ValueTree& tree, const juce::ValueTree& kindTree)
{
    const auto channels = readInteger (tree[channelCountProperty]);

    if (channels < 0 || channels > static_cast<juce::int64> (Ebur128State::maxChannels))
        return juce::Result::fail ("The snapshot is for " + juce::String (channels) + " channels; at most "
                                   + juce::String (Ebur128State::maxChannels) + " can be read.");

    if (! kindTree.isValid())
        return juce::Result::ok();

    const auto bins = readInteger (kindTree[binCountProperty]);

    if (bins > 0 && ! isKnownBinCount (bins))
        return juce::Result::fail ("The " + kindTree.getType().toString() + " snapshot has " + juce::String (bins)
                                   + " bins per channel, which no histogram of this engine has.");

    // The tree conversion leaves base-64 text it cannot decode under its prefixed name.
    for (int i = 0; i < kindTree.getNumProperties(); ++i)
        if (kindTree.getPropertyName (i).toString().startsWith (base64Prefix))
            return juce::Result::fail ("The " + kindTree.getType().toString() + " snapshot data is damaged.");

    return juce::Result::ok();
}

void LoudnessSnapshots::readKind (const juce::ValueTree& kindTree, int kind, int channels)
{
    const auto bins = readInteger (kindTree[binCountProperty]);

    if (bins <= 0 || channels <= 0)
        return;

    const auto expectedBytes = static_cast<std::size_t> (bins) * 4;
    std::vector<std::int32_t> values (static_cast<std::size_t> (bins));

    for (int i = 0; i < channels; ++i)
    {
        const auto* data = kindTree[bucketsProperty (i)].getBinaryData();

        if (data == nullptr || data->getSize() != expectedBytes)
            continue;

        const auto* in = static_cast<const std::uint8_t*> (data->getData());

        for (std::size_t b = 0; b < values.size(); ++b)
            values[b] = static_cast<std::int32_t> (static_cast<std::uint32_t> (in[4 * b])
                                                   | static_cast<std::uint32_t> (in[4 * b + 1]) << 8
                                                   | static_cast<std::uint32_t> (in[4 * b + 2]) << 16
                                                   | static_cast<std::uint32_t> (in[4 * b + 3]) << 24);

        setChannelBuckets (kind, i, static_cast<int> (bins), values.data(), true);
    }
}

juce::Result LoudnessSnapshots::read (const juce::ValueTree& tree, int kind, bool singleKind)
{
    if (! tree.isValid() || ! tree.hasType (snapshotsType))
        return juce::Result::fail ("This is not a snapshot: its root is not <Snapshots>.");

    if (singleKind)
    {
        if (kind < 0 || kind >= kindCount)
            return juce::Result::fail ("There is no snapshot kind " + juce::String (kind) + ".");

        const auto first = tree.getChild (0);
        const auto shape = checkShape (tree, first);

        if (shape.failed())
            return shape;

        const auto fileChannels = static_cast<int> (readInteger (tree[channelCountProperty]));

        if (first.isValid())
            readKind (first, kind, std::min (getChannelCount(), fileChannels));

        return juce::Result::ok();
    }

    for (int k = 0; k < kindCount; ++k)
    {
        const auto shape = checkShape (tree, tree.getChildWithName (kindName (k)));

        if (shape.failed())
            return shape;
    }

    // The checks bound the count to 0 to Ebur128State::maxChannels.
    const auto fileChannels = static_cast<int> (readInteger (tree[channelCountProperty]));
    resize (fileChannels);

    for (int k = 0; k < kindCount; ++k)
    {
        const auto element = tree.getChildWithName (kindName (k));

        if (element.isValid())
            readKind (element, k, fileChannels);
    }

    return juce::Result::ok();
}

//==================================================================================================
bool LoudnessSnapshots::exportToFile (int kind, const juce::File& file) const
{
    return LoudnessSnapshotFiles::writeFile (*this, kind, file).wasOk();
}

juce::Result LoudnessSnapshots::importFromFile (int kind, const juce::File& file)
{
    juce::ValueTree tree;

    if (const auto loaded = LoudnessSnapshotFiles::readFile (file, tree); loaded.failed())
        return loaded;

    return read (tree, kind, true);
}

juce::Result LoudnessSnapshots::checkXml (const juce::XmlElement& xml)
{
    if (! xml.hasTagName (snapshotsType.toString()))
        return juce::Result::fail ("This is not a snapshot: its root is <" + xml.getTagName() + ">, not <Snapshots>.");

    return checkElement (xml);
}
