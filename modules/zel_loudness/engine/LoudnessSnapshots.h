#pragma once

// Frozen copies of histogram bins, so that a histogram can be drawn beside the live one, kept with
// the plug-in state and exchanged as a file. Four slots, one per kind (0 Source, 1 Normal,
// 2 Target, 3 Output); each holds per channel the live bins attached by the engine, an owned
// snapshot copy and a capture request that copies the next attached bins. All slots always have
// the same number of channels.
//
// The "Snapshots" tree: root "channelCount" (and "measurementType" in the one-kind form of a
// file), one child per kind that holds snapshots, named by kindName, with "binCount" and one
// binary property "channel_<i>_buckets" per channel: binCount little-endian int32 counts.
//
// Trees and files come from outside, so reading checks the shape before changing anything: at
// most Ebur128State::maxChannels channels, bin counts of the engine's histogram sets only, and
// intact base-64 data. A refused tree or file leaves every snapshot as it was.
//
// Not synchronised: the engine uses it under its snapshot mutex.

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <vector>

class LoudnessSnapshots
{
public:
    static constexpr int kindCount = 4;

    // "Source", "Normal", "Target", "Output"; any kind other than 1, 2 or 3 gives "Source".
    static const char* kindName (int kind) noexcept;

    // The bin counts of the engine's histogram sets, the only ones a stored snapshot may have.
    static bool isKnownBinCount (std::int64_t binCount) noexcept;

    LoudnessSnapshots() = default;
    virtual ~LoudnessSnapshots() = default;

    // Every slot gets channelCount channels (a negative count counts as 0); channels below the old
    // count keep their contents, new ones are empty, dropped ones lose their copies.
    void resize (int channelCount);

    int getChannelCount() const noexcept { return static_cast<int> (slots[0].channels.size()); }

    // copy false attaches bins to the channel and, when its capture is pending, also copies them;
    // copy true copies them. A copy becomes the channel's snapshot, sets the slot's snapshot bin
    // count and clears the capture request. Ignored for a kind or channel out of range, a negative
    // bin count, or null bins that would be copied.
    void setChannelBuckets (int kind, int channel, int binCount, const std::int32_t* bins, bool copy);

    // enable false drops every snapshot of the slot and every capture request; enable true keeps
    // the snapshots and requests a capture on every channel.
    void clearSlot (int kind, bool enable);

    // The channel's snapshot, getSnapshotBinCount (kind) counts long, or null when it has none
    // (or none of the slot's current length).
    const std::int32_t* getSnapshot (int kind, int channel) const noexcept;
    int getSnapshotBinCount (int kind) const noexcept;

    const std::int32_t* getAttached (int kind, int channel) const noexcept;
    int getAttachedBinCount (int kind) const noexcept;
    bool isCapturePending (int kind, int channel) const noexcept;

    //==============================================================================================
    // The "Snapshots" format

    // All four kinds (singleKind false) or only kind, for channels 0 to channelCount - 1.
    juce::ValueTree writeSnapshots (int channelCount, int kind, bool singleKind) const;

    // All kinds: resizes to the tree's channel count, then copies every channel the tree holds.
    // One kind: reads the tree's first child, whatever its name, into kind, for the channels both
    // have. A channel whose data has another size than binCount × 4 bytes keeps its snapshot.
    // Fails, changing nothing, for a tree that is not "Snapshots" or whose shape is refused.
    juce::Result read (const juce::ValueTree& tree, int kind, bool singleKind);

    // Writes the one-kind tree of kind as an XML file, replacing it; writes nothing and returns
    // false when the kind has no snapshot, or when the file cannot be written.
    bool exportToFile (int kind, const juce::File& file) const;

    // Reads an exported file into kind (one-kind read). Fails, changing nothing, for a file that
    // is too large, not XML, or fails checkXml or read.
    juce::Result importFromFile (int kind, const juce::File& file);

    // The checks an XML "Snapshots" element must pass before it is turned into a tree: its tag,
    // no text content, and every base-64 attribute intact (an unsigned decimal byte count, a dot,
    // exactly as many characters of the alphabet as that count needs). The tree conversion would
    // otherwise allocate whatever byte count a damaged attribute claims.
    static juce::Result checkXml (const juce::XmlElement& xml);

private:
    struct Channel
    {
        const std::int32_t* attached = nullptr;
        std::vector<std::int32_t> snapshot;
        bool hasSnapshot = false;
        bool capturePending = false;
    };

    struct Slot
    {
        std::vector<Channel> channels;
        int attachedBinCount = 0;
        int snapshotBinCount = 0;
    };

    const Channel* channelAt (int kind, int channel) const noexcept;
    static juce::Result checkShape (const juce::ValueTree& tree, const juce::ValueTree& kindTree);
    void readKind (const juce::ValueTree& kindTree, int kind, int channels);

    std::array<Slot, kindCount> slots;
};
