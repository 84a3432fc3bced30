#pragma once

// The per-region audio of a stream that mixes several regions (an ARA region sequence), for the
// playback streams that play only some of them. The spans say where every region lies in the
// stream; the segments cut the stream at every distinct region boundary and hold, for each
// region that covers a segment, that region's own samples over it (and, after a frozen render,
// its rendered samples). Where every region of a stretch plays, the mixed stream already is the
// right mix; elsewhere the active regions' own samples are summed.
//
// Region identities are compared for equality only. Every clip buffer of a segment is exactly as
// long as the segment. Not synchronised: the owning audio file replaces the parts only while
// nothing renders from them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

class LoudnessAudioFileParts
{
public:
    using RegionId = const void*;

    struct RegionSpan
    {
        RegionId region = nullptr;
        int start = 0;
        int end = 0;
    };

    struct Clip
    {
        RegionId region = nullptr;
        juce::AudioBuffer<float> source;
        juce::AudioBuffer<float> rendered;
    };

    struct Segment
    {
        int start = 0;
        int end = 0;
        std::vector<Clip> clips;
    };

    // Implemented by an audio format reader that can also deliver its stream's regions one by
    // one; fill answers false when a region cannot be read.
    class Reader
    {
    public:
        virtual ~Reader() = default;
        virtual bool fillParts (LoudnessAudioFileParts& parts) = 0;
    };

    //==============================================================================================
    // Clears the parts; a reader that is a Reader fills them and its answer is returned, any other
    // reader leaves them empty (true).
    bool read (juce::AudioFormatReader& reader);

    // From the spans: one segment between every two consecutive distinct region boundaries, each
    // with one clip per region that covers it (in span order), its source buffer silent and
    // numChannels × the segment's length, its rendered buffer empty.
    void buildSegments (int numChannels);

    // Spans, segments and every clip buffer freed.
    void clear();

    bool hasSpans() const noexcept { return ! spans.empty(); }

    // Writes the mix of the active regions over stream samples [position, position + count) into
    // destination from destinationStart on: the stream's own samples (whole, the file's source
    // or rendered samples) over every active span, then, in every segment where only some
    // regions are active, the sum of the active regions' own clips (rendered or source). Outside
    // the stream and outside every active region it is silent. Allocates nothing.
    void renderActive (const std::vector<RegionId>& active, juce::AudioBuffer<float>& destination,
                       int destinationStart, int position, int count, const juce::AudioBuffer<float>& whole,
                       bool rendered) const;

    // rendered := source × the segment's gain curve, for every clip of the first gains.size()
    // segments; a curve shorter than its segment leaves the samples beyond it at unity gain.
    void applySegmentGains (const std::vector<juce::AudioBuffer<float>>& gains);

    // Moves other's rendered buffers into this one's, clip by clip where both have the clip.
    void takeRendered (LoudnessAudioFileParts& other);

    // Bytes held by every clip's rendered (or source) buffer.
    std::int64_t getMemoryUsage (bool rendered) const noexcept;

    // Frees every clip's rendered (or source) buffer.
    void releaseBuffers (bool rendered);

    static bool isRegionActive (const std::vector<RegionId>& active, RegionId region) noexcept;

    //==============================================================================================
    std::vector<RegionSpan> spans;
    std::vector<Segment> segments;
};
