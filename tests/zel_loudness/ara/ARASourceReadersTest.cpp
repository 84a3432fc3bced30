// The readers over an audio source's host samples and over its committed renders, on the
// in-process host whose audio readers serve a ramp: channel mapping, reads that ask for nothing,
// samples access coming and going (with every host reader made and destroyed where the host
// allows it) and committed renders laid over exactly the stretch they cover.
#include "AraTestHost.h"

#include "ara/ARACommittedSourceReader.h"
#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARAAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Reads a ramp source through a reader over the host's samples and through one that lays committed
// renders on top, then compares every delivered sample with a value computed from its source
// position. Buffers are filled with this sentinel before a read, so a sample left alone, one set
// to silence and one delivered can be told apart; the renders built here stay above it, the lowest
// being -9499.5. The last tests hold a render's loading lock on another thread to show that a busy
// render fails the read instead of letting host samples through, and that a load meeting one is
// queued again.
constexpr float sentinel = -12345.0f;

// A committed target whose render covers a given stretch of the source.
class CommittedStretch : public LoudnessARATarget
{
public:
    CommittedStretch (LoudnessARAAudioSource& audioSource, SourceRange covered, int fileLength, double fileRate,
                      float firstValue)
        : source (audioSource), range (covered)
    {
        // The stage and the audio file are set directly, so the target counts as committed without
        // running a load.
        setARATargetStage (ARA_TARGET_STAGE_COMMITTED);
        juce::AudioBuffer<float> render (2, fileLength);
        // Values fall by one per sample and channel 1 lies 0.5 below channel 0, so a shift by one
        // sample or a swap of channels shows up. Whole and half numbers of this size are exact in
        // a float, which allows comparing with ==.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < fileLength; ++i)
                render.setSample (channel, i, firstValue - static_cast<float> (i) - 0.5f * static_cast<float> (channel));
        getAudioFile().swapSampleBuffer (render);
        // Length and rate are stated separately from the buffer; the reader tests vary them to
        // make a file that doesn't fit its stretch.
        getAudioFile().lengthInSamples = fileLength;
        getAudioFile().sampleRate = fileRate;
    }

    // Has to run in this destructor: once it ends, the members and the override below are gone,
    // and a virtual call would no longer reach them.
    ~CommittedStretch() override { prepareForDestruction(); }

    // Reports the stretch whatever the stage, length or rate, so a render that is turned down in
    // these tests was turned down by the code under test.
    bool findCommittedSourceRange (LoudnessARAAudioSource*& audioSource, SourceRange& covered) const override
    {
        audioSource = &source;
        covered = range;
        return true;
    }

    // The value the render holds for a source position inside its stretch.
    static float value (float firstValue, juce::int64 sourcePosition, juce::int64 stretchStart, int channel)
    {
        // Must mirror the fill in the constructor. For a first value of -100 and a stretch from
        // 1000, position 1999 on channel 0 gives -100 - 999 = -1099, and channel 1 gives -1099.5.
        return firstValue - static_cast<float> (sourcePosition - stretchStart) - 0.5f * static_cast<float> (channel);
    }

private:
    // Held by reference, so the source has to outlive the target; the tests declare the fixture
    // first, and it is destroyed last.
    LoudnessARAAudioSource& source;
    SourceRange range;
};

struct SourceFixture
{
    SourceFixture (bool access = true)
    {
        ref = host.createSource ("ramp", 48000, 48000.0, 2);
        source = AraTestHost::target<LoudnessARAAudioSource> (ref);
        // Without access the source exists but its samples can't be read yet, which lets a test
        // build a reader before access is given.
        if (access)
            host.enableAccess (ref, true);
    }

    AraTestHost host;
    ARA::ARAAudioSourceRef ref {};
    LoudnessARAAudioSource* source = nullptr;
};

// Reads count samples from start into a buffer prefilled with the sentinel, destination channels
// given by mask (bit c: channel c is asked for), at offset in the buffer.
bool readInto (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int channelMask, int offset,
               juce::int64 start, int count)
{
    // Eight samples are left past the end of the read so that an overrun lands in sentinel values:
    // offset 17 and count 1000 make 1025 samples.
    buffer.setSize (2, offset + std::max (count, 0) + 8);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, sentinel);

    // Taken after setSize, which may reallocate. A null entry tells the reader that the channel
    // isn't wanted.
    float* channels[2] = { (channelMask & 1) != 0 ? buffer.getWritePointer (0) : nullptr,
                           (channelMask & 2) != 0 ? buffer.getWritePointer (1) : nullptr };
    // JUCE declares the destination as int pointers even for floating-point readers, which write
    // 32-bit floats through them; hence the cast.
    return reader.readSamples (reinterpret_cast<int* const*> (channels), 2, offset, start, count);
}

// Every position where channel of buffer differs from expected(position); -1 when none.
template <typename Expected>
int firstMismatch (const juce::AudioBuffer<float>& buffer, int channel, int offset, int count, Expected&& expected)
{
    // Stops at the first difference and returns its index within the read, not within the buffer:
    // at offset 3, a wrong sample at buffer index 10 gives 7. A count of zero gives -1.
    for (int i = 0; i < count; ++i)
        if (buffer.getSample (channel, offset + i) != expected (i))
            return i;
    return -1;
}

bool untouchedOutside (const juce::AudioBuffer<float>& buffer, int channel, int offset, int count)
{
    // With a count of zero no index is inside, so the whole channel is checked.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if ((i < offset || i >= offset + count) && buffer.getSample (channel, i) != sentinel)
            return false;
    return true;
}
} // namespace

TEST (ARAHostSourceReader, TakesItsFormatFromTheSource)
{
    SourceFixture fixture;
    ARAHostSourceReader reader (*fixture.source);
    EXPECT_EQ (reader.getFormatName(), "ARAHostSource");
    EXPECT_EQ (reader.sampleRate, 48000.0);
    EXPECT_EQ (reader.lengthInSamples, 48000);
    EXPECT_EQ (reader.numChannels, 2u);
    // These two values are what make the pointer cast in readInto valid.
    EXPECT_EQ (reader.bitsPerSample, 32u);
    EXPECT_TRUE (reader.usesFloatingPointData);
}

TEST (ARAHostSourceReader, DeliversTheChannelsAskedForWhereverTheyStart)
{
    struct Case
    {
        const char* name;
        int channelMask;
        int offset;
        juce::int64 start;
        int count;
    };

    // The order matters: the 4096-sample read follows shorter ones, so a spare buffer sized by an
    // earlier read is too small for it. The read from 47000 ends exactly at the source's last
    // sample.
    const Case cases[] = {
        { "both channels", 3, 0, 100, 64 },
        { "first channel only: the second goes to the spare buffer", 1, 0, 1000, 300 },
        { "second channel only: the first goes to the spare buffer", 2, 0, 1000, 300 },
        { "at an offset in the destination", 3, 17, 47000, 1000 },
        { "a longer read after a short one grows the spare buffer", 1, 5, 0, 4096 },
    };

    SourceFixture fixture;
    // One reader serves all the rows, so whatever it keeps from one read is carried into the next.
    ARAHostSourceReader reader (*fixture.source);
    juce::AudioBuffer<float> buffer;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (readInto (reader, buffer, c.channelMask, c.offset, c.start, c.count));

        for (int channel = 0; channel < 2; ++channel)
        {
            if ((c.channelMask & (1 << channel)) == 0)
            {
                // Offset and count of zero demand that the entire channel still holds the
                // sentinel, so samples of the unwanted channel can't have leaked into it.
                EXPECT_TRUE (untouchedOutside (buffer, channel, 0, 0)) << "channel " << channel << " was not asked for";
                continue;
            }

            // The lambda gets the index within the read: for the read from 47000 at offset 17,
            // index 0 is source position 47000 at buffer index 17.
            EXPECT_EQ (firstMismatch (buffer, channel, c.offset, c.count,
                                      [&] (int i) { return AraTestHost::rampSample (channel, c.start + i); }),
                       -1)
                << "channel " << channel;
            EXPECT_TRUE (untouchedOutside (buffer, channel, c.offset, c.count)) << "channel " << channel;
        }
    }
}

TEST (ARAHostSourceReader, AReadOfNothingTouchesNothing)
{
    SourceFixture fixture;
    ARAHostSourceReader reader (*fixture.source);
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // Set after the clear, so that both overwriting and silencing this sample would be noticed.
    buffer.setSample (0, 0, sentinel);
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    auto* destination = reinterpret_cast<int* const*> (channels);

    // Zero or negative counts, no channels and a null destination all count as success, not as
    // failed reads.
    EXPECT_TRUE (reader.readSamples (destination, 2, 0, 0, 0));
    EXPECT_TRUE (reader.readSamples (destination, 2, 0, 0, -5));
    EXPECT_TRUE (reader.readSamples (destination, 0, 0, 0, 16));
    EXPECT_TRUE (reader.readSamples (nullptr, 2, 0, 0, 16));
    EXPECT_EQ (buffer.getSample (0, 0), sentinel);
}

TEST (ARAHostSourceReader, SamplesAccessComesAndGoesBetweenReads)
{
    SourceFixture fixture (false);
    ARAHostSourceReader reader (*fixture.source);
    juce::AudioBuffer<float> buffer;

    // Built before the host ever gave access: silent and false, not a failure to construct.
    EXPECT_FALSE (readInto (reader, buffer, 3, 0, 10, 32));
    // The buffer held the sentinel before the read, so zeros prove that the failed read wrote
    // silence over the whole request, first sample to last.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 31), 0.0f);
    // Neither building the reader nor the refused read may create a host reader.
    EXPECT_EQ (fixture.host.getReadersCreated(), 0);

    fixture.host.enableAccess (fixture.ref, true);
    // How many host readers one grant of access makes is left open; the count is recorded and
    // later compared as a multiple.
    const int firstReaders = fixture.host.getReadersCreated();
    EXPECT_GT (firstReaders, 0);
    ASSERT_TRUE (readInto (reader, buffer, 3, 0, 10, 32));
    EXPECT_EQ (buffer.getSample (1, 31), AraTestHost::rampSample (1, 41));

    fixture.host.enableAccess (fixture.ref, false);
    // Checked before the next read: withdrawing access itself destroys the host readers.
    EXPECT_EQ (fixture.host.getLiveReaders(), 0);
    EXPECT_FALSE (readInto (reader, buffer, 3, 0, 10, 32));
    EXPECT_EQ (buffer.getSample (1, 31), 0.0f);

    fixture.host.enableAccess (fixture.ref, true);
    EXPECT_EQ (fixture.host.getReadersCreated(), 2 * firstReaders) << "access back: fresh host readers";
    ASSERT_TRUE (readInto (reader, buffer, 3, 0, 10, 32));
    EXPECT_EQ (buffer.getSample (0, 0), AraTestHost::rampSample (0, 10));

    // Reads on threads of their own, at once, each borrowing a reader of its own.
    std::vector<std::thread> threads;
    // The threads just count their good reads, and the total is checked once after the join.
    std::atomic<int> good { 0 };
    // The highest position checked is 7 * 1000 + 19 + 255 = 7274, well inside the 48000 samples.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
                              {
                                  ARAHostSourceReader own (*fixture.source);
                                  juce::AudioBuffer<float> block;
                                  for (int n = 0; n < 20; ++n)
                                      if (readInto (own, block, 3, 0, t * 1000 + n, 256)
                                          && block.getSample (1, 255) == AraTestHost::rampSample (1, t * 1000 + n + 255))
                                          ++good;
                              });
    // The threads read through the source, so they must all have ended before it is destroyed
    // below.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (good.load(), 8 * 20);

    // From here on fixture.source must not be used; the remaining checks read the host's counters
    // alone.
    fixture.host.edit ([&] { fixture.host.destroySource (fixture.ref); });
    EXPECT_EQ (fixture.host.getLiveReaders(), 0) << "a source's teardown destroys its host readers";
    EXPECT_EQ (fixture.host.getReadersDestroyed(), fixture.host.getReadersCreated());
    EXPECT_EQ (fixture.host.getMisplacedReaderCalls(), 0)
        << "host readers are made and destroyed only on the model thread inside the source's calls";
}

TEST (ARAHostSourceReader, AHostReadFailureIsReportedUnchanged)
{
    SourceFixture fixture;
    ARAHostSourceReader reader (*fixture.source);
    juce::AudioBuffer<float> buffer;
    fixture.host.setReadsFail (true);
    EXPECT_FALSE (readInto (reader, buffer, 3, 0, 0, 64));
    fixture.host.setReadsFail (false);
    // The same reader works again once the host does, so a failure doesn't stick.
    EXPECT_TRUE (readInto (reader, buffer, 3, 0, 0, 64));
}

TEST (ARACommittedSourceReader, CommittedRendersOverlayExactlyTheStretchTheyCover)
{
    constexpr float renderValue = -100.0f;

    struct Case
    {
        const char* name;
        int fileLength;      // of a render covering [1000, 3000)
        double fileRate;
        bool committed;
        juce::int64 start;
        int count;
        bool overlaid;
    };

    // The stretch is half-open: the read of 1001 samples from 0 takes just position 1000 from the
    // render, and the read from 3000 takes none. A render that is one sample short or at another
    // rate is ignored as a whole, not used in part.
    const Case cases[] = {
        { "a read of [0, 4096) around the stretch", 2000, 48000.0, true, 0, 4096, true },
        { "a read that starts inside the stretch", 2000, 48000.0, true, 2500, 1000, true },
        { "a read that ends inside the stretch", 2000, 48000.0, true, 0, 1001, true },
        { "a read that only touches the stretch's end", 2000, 48000.0, true, 3000, 100, false },
        { "a file one sample shorter than its stretch", 1999, 48000.0, true, 0, 4096, false },
        { "a file at another rate", 2000, 44100.0, true, 0, 4096, false },
        { "a target not committed", 2000, 48000.0, false, 0, 4096, false },
    };

    SourceFixture fixture;
    juce::AudioBuffer<float> buffer;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built before the reader that gets its address, and so destroyed after it.
        CommittedStretch stretch (*fixture.source, { 1000, 3000 }, c.fileLength, c.fileRate, renderValue);
        // The file still fits the stretch, so the stage alone keeps the render out.
        if (! c.committed)
            stretch.setARATargetStage (ARA_TARGET_STAGE_STARTED);

        ARACommittedSourceReader reader (*fixture.source, { &stretch });
        EXPECT_EQ (reader.getFormatName(), "ARACommittedSource");
        EXPECT_EQ (reader.lengthInSamples, 48000);
        // The read succeeds in the rows without overlay too: a render that doesn't qualify leaves
        // the host's samples in place.
        ASSERT_TRUE (readInto (reader, buffer, 3, 3, c.start, c.count));

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstMismatch (buffer, channel, 3, c.count,
                                      [&] (int i)
                                      {
                                          // The read from 2500 takes its first 500 samples from
                                          // the render and the other 500 from the ramp.
                                          const auto at = c.start + i;
                                          return c.overlaid && at >= 1000 && at < 3000
                                                     ? CommittedStretch::value (renderValue, at, 1000, channel)
                                                     : AraTestHost::rampSample (channel, at);
                                      }),
                       -1)
                << "channel " << channel;
        EXPECT_TRUE (untouchedOutside (buffer, 0, 3, c.count));
    }
}

TEST (ARACommittedSourceReader, LaterTargetsWinAndNoAccessMeansSilence)
{
    SourceFixture fixture;
    CommittedStretch wide (*fixture.source, { 1000, 3000 }, 2000, 48000.0, -100.0f);
    CommittedStretch narrow (*fixture.source, { 2000, 2500 }, 500, 48000.0, -9000.0f);
    // The narrow stretch lies inside the wide one and comes later in the list, so it wins where
    // both apply.
    ARACommittedSourceReader reader (*fixture.source, { &wide, &narrow });
    juce::AudioBuffer<float> buffer;

    ASSERT_TRUE (readInto (reader, buffer, 1, 0, 0, 4000));
    EXPECT_EQ (buffer.getSample (0, 999), AraTestHost::rampSample (0, 999));
    // The checks sit on both sides of each border: -1099 from the wide render at 1999, -9000 from
    // the narrow one at 2000, -9499 at 2499, then the wide one again with -1600 at 2500.
    EXPECT_EQ (buffer.getSample (0, 1999), CommittedStretch::value (-100.0f, 1999, 1000, 0));
    EXPECT_EQ (buffer.getSample (0, 2000), CommittedStretch::value (-9000.0f, 2000, 2000, 0));
    EXPECT_EQ (buffer.getSample (0, 2499), CommittedStretch::value (-9000.0f, 2499, 2000, 0));
    EXPECT_EQ (buffer.getSample (0, 2500), CommittedStretch::value (-100.0f, 2500, 1000, 0));
    EXPECT_EQ (buffer.getSample (0, 3000), AraTestHost::rampSample (0, 3000));

    fixture.host.enableAccess (fixture.ref, false);
    EXPECT_FALSE (readInto (reader, buffer, 3, 0, 0, 4000));
    // Position 1500 is inside the wide stretch, so silence here shows that the overlay was skipped
    // after the host read failed.
    EXPECT_EQ (buffer.getSample (0, 1500), 0.0f) << "no committed audio over a read that failed";
}

TEST (ARACommittedSourceReader, ARenderReadFromAnEndlessStartCopiesNothing)
{
    SourceFixture fixture;
    CommittedStretch stretch (*fixture.source, { 1000, 3000 }, 2000, 48000.0, -100.0f);
    std::vector<float> channel (64, sentinel);
    float* channels[1] = { channel.data() };
    // Start plus count would pass the largest 64-bit value, so the overlap can't be found by
    // simply adding them.
    EXPECT_EQ (stretch.readCommittedRender (channels, 1, std::numeric_limits<juce::int64>::max() - 10, 64),
               LoudnessARATarget::COMMITTED_RENDER_NONE);
    // A partial overlap counts as copied: positions 2990 to 2999 fill the first ten samples,
    // ending with -100 - 1999 = -2099, and the eleventh keeps the sentinel.
    EXPECT_EQ (stretch.readCommittedRender (channels, 1, 2990, 64), LoudnessARATarget::COMMITTED_RENDER_COPIED);
    EXPECT_EQ (channel[9], CommittedStretch::value (-100.0f, 2999, 1000, 0));
    EXPECT_EQ (channel[10], sentinel);
}

namespace
{
// Holds a target's loading lock on a thread of its own, as the target's load does, until released.
class LoadingLockHolder
{
public:
    // Returns only once the thread owns the loading lock, so a test can rely on the render being
    // busy from the next statement on.
    explicit LoadingLockHolder (LoudnessARATarget& target)
        : thread ([this, &target]
                  {
                      auto lock = target.lockLoadingResources();
                      std::unique_lock<std::mutex> hold (mutex);
                      held = true;
                      changed.notify_all();
                      // The wait gives up the mutex but keeps the loading lock, which is freed
                      // when the lambda ends. The predicate guards against spurious wake-ups.
                      changed.wait (hold, [this] { return released; });
                  })
    {
        std::unique_lock<std::mutex> hold (mutex);
        // If the thread has already set the flag and notified, the predicate is true and the wait
        // returns at once.
        changed.wait (hold, [this] { return held; });
    }

    ~LoadingLockHolder()
    {
        {
            const std::lock_guard<std::mutex> hold (mutex);
            released = true;
        }
        changed.notify_all();
        // After the join the loading lock is free again, so a read that follows the holder's scope
        // can't find it still taken.
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // Declared last because members are initialised in this order: the thread uses the mutex, the
    // condition and both flags as soon as it starts.
    std::thread thread;
};

class CountingLoader : public LoudnessARATarget
{
public:
    ~CountingLoader() override { prepareForDestruction(); }
    void loadFailed() override { ++failures; }
    // Atomic because a load runs on a thread of its own while the test reads the count.
    std::atomic<int> failures { 0 };
};
} // namespace

TEST (ARACommittedSourceReader, ARenderWhoseLoadHoldsItFailsTheReadAndCopiesNothing)
{
    SourceFixture fixture;
    CommittedStretch stretch (*fixture.source, { 1000, 3000 }, 2000, 48000.0, -100.0f);
    ARACommittedSourceReader reader (*fixture.source, { &stretch });
    juce::AudioBuffer<float> buffer;
    std::vector<float> channel (64, sentinel);
    float* channels[1] = { channel.data() };
    {
        const LoadingLockHolder load (stretch);
        // Unlike a render that doesn't fit, a busy one fails the read, so the caller can tell a
        // passing state from a source without a render.
        EXPECT_FALSE (readInto (reader, buffer, 1, 0, 1500, 64)) << "the host's samples in place of the committed render";
        // Busy is a result distinct from none, and the destination stays as it was.
        EXPECT_EQ (stretch.readCommittedRender (channels, 1, 1500, 64), LoudnessARATarget::COMMITTED_RENDER_BUSY);
        EXPECT_EQ (channel[0], sentinel);
    }

    // The same reader succeeds as soon as the lock is free: position 1500 gives -100 - 500 = -600.
    ASSERT_TRUE (readInto (reader, buffer, 1, 0, 1500, 64));
    EXPECT_EQ (buffer.getSample (0, 0), CommittedStretch::value (-100.0f, 1500, 1000, 0));
}

TEST (ARACommittedSourceReader, ALoadThatMeetsABusyRenderIsQueuedAgainNotReportedFailed)
{
    SourceFixture fixture;
    CommittedStretch stretch (*fixture.source, { 1000, 3000 }, 2000, 48000.0, -100.0f);
    CountingLoader loader;
    // Lives outside the load's callback so that the dependency stays locked after the callback has
    // returned.
    std::unique_ptr<LoadingLockHolder> dependencyLoad;
    {
        // The dependency's load takes its lock after this load has found it ready, as a reload
        // that starts meanwhile does.
        auto lock = loader.tryLockLoadingResources();
        ASSERT_TRUE (lock.owns());
        loader.startLoadingThread (lock, nullptr, { &stretch },
                                   [&]
                                   {
                                       dependencyLoad = std::make_unique<LoadingLockHolder> (stretch);
                                       ARACommittedSourceReader reader (*fixture.source, { &stretch });
                                       juce::AudioBuffer<float> buffer;
                                       // The range includes the locked stretch, so this read
                                       // returns false and the load's callback reports that as its
                                       // result.
                                       return readInto (reader, buffer, 1, 0, 0, 4000);
                                   });
    }

    {
        // The load's last step binds the playback states again under the target mutex: held here,
        // it parks the load there, just after it stopped running.
        const std::lock_guard<std::mutex> park (loader.getTargetMutex());
        while (loader.isLoading())
            std::this_thread::yield();

        // Both checks need the parked state: the run has ended with a failed read, yet it must
        // show up as pending and not as a failure.
        EXPECT_EQ (loader.failures.load(), 0) << "a Freeze cleared by a load that met its dependency's load";
        EXPECT_TRUE (loader.isLoadPending()) << "the load is neither running nor queued again";
    }

    dependencyLoad.reset();
    // The callback captures this test's locals by reference, so the queued load is cancelled
    // before they go out of scope.
    loader.cancelLoading();
}
