/*
 * Implements the host callbacks a plug-in calls over ARA: audio reading, archiving and model
 * update notices. The host refs are plain addresses of the test's own objects, cast back in each
 * callback that uses them, so those objects must outlive the plug-in's use of them. Audio reads go
 * through a small reader object to the source's file under the source's readMutex, archive calls
 * work on a byte vector, and notices only raise counters on the document. The three functions at
 * the end return the static tables through which the plug-in finds the callbacks. ARATestFaults
 * seams bend single steps so that tests can prove they notice.
 */
#include "LoudnessARATest/ARATestHost.h"

#include "LoudnessARATest/ARATestAudioReader.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/LoudnessARATestArchive.h"
#include "LoudnessARATest/LoudnessARATestDocument.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <time.h>

namespace
{
constexpr const char* ownArchiveID = "com.ZELSoftware.ZELVantorin.aradocumentarchive.1";

// The whole delay, also when a signal cuts the sleep short.
void sleepFor (std::int32_t milliseconds)
{
    // Split because the nanosecond field must stay below one second: 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec remaining { milliseconds / 1000, static_cast<long> (milliseconds % 1000) * 1000000L };
    // nanosleep writes the unslept time back into remaining, so each retry waits only for the
    // rest. An error other than EINTR ends the loop.
    while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

// The ref must be the address of a live document; it is not checked for null.
LoudnessARATestDocument& documentOf (ARA::ARAModelUpdateControllerHostRef host)
{
    return *reinterpret_cast<LoudnessARATestDocument*> (host);
}
} // namespace

namespace ARATestHost
{
ARA::ARAAudioReaderHostRef ARA_CALL createAudioReaderForSource (ARA::ARAAudioAccessControllerHostRef,
                                                                 ARA::ARAAudioSourceHostRef sourceRef, ARA::ARABool use64BitSamples)
{
    // A null source still yields a reader object, but nothing is counted for it and its reads
    // answer false.
    auto* source = reinterpret_cast<ARATestAudioSourceHost*> (sourceRef);
    if (source != nullptr)
    {
        ++source->readerCreateCount;
        ++source->liveReaderCount;
        if (source->accessWithdrawn.load())
            ++source->callsWithoutAccess;
    }

    // Rounds count up from 0, so a countedRound of -1 makes the reader's first read start a pass
    // wherever it begins.
    return reinterpret_cast<ARA::ARAAudioReaderHostRef> (new ARATestAudioReader { source, use64BitSamples != ARA::kARAFalse, -1, -1 });
}

ARA::ARABool ARA_CALL readAudioSamples (ARA::ARAAudioAccessControllerHostRef, ARA::ARAAudioReaderHostRef readerRef,
                                        ARA::ARASamplePosition position, ARA::ARASampleCount samplesPerChannel,
                                        void* const buffers[])
{
    auto* reader = reinterpret_cast<ARATestAudioReader*> (readerRef);
    auto* source = reader != nullptr ? reader->source : nullptr;
    if (source == nullptr || samplesPerChannel < 0)
        return ARA::kARAFalse;

    {
        // This early check lets a source without a file fail without the delay. The lock is
        // released again before the wait, so a slow read does not block other readers or open, and
        // the file is checked once more afterwards because open may have swapped it meanwhile.
        const std::lock_guard<std::mutex> lock (source->readMutex);
        if (source->reader == nullptr)
            return ARA::kARAFalse;
    }

    // The call is only counted, not refused; the read goes on as usual.
    if (source->accessWithdrawn.load())
        ++source->callsWithoutAccess;

    // Stalled reads of one source wait side by side and then read one after the other.
    if (const auto delay = source->readDelayMs.load(); delay > 0)
        sleepFor (delay);

    // Looked up after the delay, so a test can make a read fail while it is still waiting.
    const bool fail = source->failReads.load() && ! ARATestFaults::isActive (ARATestFaults::IGNORED_READ_FAILURES);
    const std::lock_guard<std::mutex> lock (source->readMutex);
    if (source->reader == nullptr)
        return ARA::kARAFalse;

    // A read that steps back fewer than 9 samples into the previous one continues where it ended,
    // as a host's reader that serves whole blocks does.
    auto start = position + (ARATestFaults::isActive (ARATestFaults::LATE_HOST_READS) ? 1 : 0);
    if (reader->previousEnd > position && reader->previousEnd - position <= 8)
        start = reader->previousEnd;
    // Reads of 0 to 1024 and then 1024 to 2048 through one reader make one pass; a further read at
    // 0 starts a second.
    if (reader->countedRound != source->readerCountRound || start != reader->previousEnd)
        ++source->readPassCount;
    reader->countedRound = source->readerCountRound;
    // Advances by the length asked for, not the length delivered, so a failing read or one past
    // the end does not make the following read look like a jump.
    reader->previousEnd = start + samplesPerChannel;

    ARA::ARASampleCount leadingSilence = 0;
    ARA::ARASamplePosition readStart = start;
    auto wanted = samplesPerChannel;
    if (start < 0)
    {
        // A read that begins before the source gets silence first. With start -100 and 512
        // samples, 100 are silent and 412 are read from position 0. With start -600 all 512 are
        // silent, wanted becomes -88 and the clamp below turns it into a count of 0.
        leadingSilence = std::min<ARA::ARASampleCount> (-start, samplesPerChannel);
        readStart = 0;
        wanted = start + samplesPerChannel;
    }

    const auto available = static_cast<std::int64_t> (static_cast<std::int32_t> (source->sampleCount)) - readStart;
    const bool silent = fail || ARATestFaults::isActive (ARATestFaults::SILENT_HOST_READS);
    const auto count = silent ? 0 : std::max<std::int64_t> (0, std::min<std::int64_t> (wanted, available));

    // At least one channel is allocated, so the buffer keeps a valid shape for a source whose
    // channel count is 0.
    juce::AudioBuffer<float> samples (std::max (source->channelCount, 1), static_cast<int> (count));
    if (count > 0)
        source->reader->read (&samples, 0, static_cast<int> (count), readStart, true, true);

    // buffers must hold one pointer per source channel; a null one skips that channel. Each
    // destination is zeroed in full first, so whatever the copy does not cover, before the source,
    // past its end or in a silent read, comes out as silence.
    for (int channel = 0; channel < source->channelCount; ++channel)
    {
        if (buffers[channel] == nullptr)
            continue;

        if (reader->use64BitSamples)
        {
            auto* destination = static_cast<double*> (buffers[channel]);
            std::fill (destination, destination + samplesPerChannel, 0.0);
            const auto* read = samples.getReadPointer (channel);
            for (std::int64_t i = 0; i < count; ++i)
                destination[leadingSilence + i] = static_cast<double> (read[i]);
        }
        else
        {
            auto* destination = static_cast<float*> (buffers[channel]);
            std::fill (destination, destination + samplesPerChannel, 0.0f);
            if (count > 0)
                std::memcpy (destination + leadingSilence, samples.getReadPointer (channel), static_cast<std::size_t> (count) * sizeof (float));
        }
    }

    return fail ? ARA::kARAFalse : ARA::kARATrue;
}

void ARA_CALL destroyAudioReader (ARA::ARAAudioAccessControllerHostRef, ARA::ARAAudioReaderHostRef readerRef)
{
    auto* reader = reinterpret_cast<ARATestAudioReader*> (readerRef);
    if (reader == nullptr)
        return;

    // The source must still exist when its readers are destroyed, since its count is lowered
    // through the reader's pointer.
    if (reader->source != nullptr && ! ARATestFaults::isActive (ARATestFaults::UNCOUNTED_READER_DESTRUCTION))
        --reader->source->liveReaderCount;
    delete reader;
}

ARA::ARASize ARA_CALL getArchiveSize (ARA::ARAArchivingControllerHostRef, ARA::ARAArchiveReaderHostRef archiveRef)
{
    const auto* archive = reinterpret_cast<const LoudnessARATestArchive*> (archiveRef);
    return archive != nullptr ? archive->bytes.size() : 0;
}

ARA::ARABool ARA_CALL readBytesFromArchive (ARA::ARAArchivingControllerHostRef, ARA::ARAArchiveReaderHostRef archiveRef,
                                            ARA::ARASize position, ARA::ARASize length, ARA::ARAByte buffer[])
{
    const auto* archive = reinterpret_cast<const LoudnessARATestArchive*> (archiveRef);
    if (archive == nullptr || (length > 0 && buffer == nullptr))
        return ARA::kARAFalse;
    // The first test rules out a wrapped sum before the second one adds. In an archive of 100
    // bytes, 10 bytes at position 90 are served, while 11 are refused as a whole rather than cut
    // short.
    if (position > std::numeric_limits<ARA::ARASize>::max() - length || position + length > archive->bytes.size())
        return ARA::kARAFalse;

    if (length > 0)
        std::memcpy (buffer, archive->bytes.data() + position, length);
    return ARA::kARATrue;
}

ARA::ARABool ARA_CALL writeBytesToArchive (ARA::ARAArchivingControllerHostRef, ARA::ARAArchiveWriterHostRef archiveRef,
                                           ARA::ARASize position, ARA::ARASize length, const ARA::ARAByte buffer[])
{
    auto* archive = reinterpret_cast<LoudnessARATestArchive*> (archiveRef);
    if (archive == nullptr)
        return ARA::kARAFalse;

    // Recorded before the checks, so refused writes show up here too; only a null archive leaves
    // no trace.
    ++archive->writeCount;
    archive->lastWriteLength = length;
    archive->lastWritePosition = position;

    if (length > 0 && buffer == nullptr)
    {
        archive->lastFailure = "null buffer";
        return ARA::kARAFalse;
    }
    if (position > std::numeric_limits<ARA::ARASize>::max() - length)
    {
        archive->lastFailure = "position overflow";
        return ARA::kARAFalse;
    }

    // The observer gets the bytes before they are stored, and so sees them even when
    // LOST_ARCHIVE_WRITES keeps them out of the archive.
    if (archive->writeObserver)
        archive->writeObserver (buffer, length);

    // The plug-in's writer seeks back to patch record lengths; a write past the end leaves a gap
    // of zeros.
    if (archive->bytes.size() < position + length)
        archive->bytes.resize (position + length, 0);
    // The archive has already grown by now, so a lost write still gives the right size and reports
    // success, and only the content differs. Without the seam, 4 bytes at position 12 of a 10-byte
    // archive make it 16 long, with bytes 10 and 11 zero.
    if (length > 0 && ! ARATestFaults::isActive (ARATestFaults::LOST_ARCHIVE_WRITES))
        std::memcpy (archive->bytes.data() + position, buffer, length);
    return ARA::kARATrue;
}

void ARA_CALL notifyDocumentArchivingProgress (ARA::ARAArchivingControllerHostRef, float) {}

void ARA_CALL notifyDocumentUnarchivingProgress (ARA::ARAArchivingControllerHostRef, float) {}

ARA::ARAPersistentID ARA_CALL getDocumentArchiveID (ARA::ARAArchivingControllerHostRef, ARA::ARAArchiveReaderHostRef archiveRef)
{
    const auto* archive = reinterpret_cast<const LoudnessARATestArchive*> (archiveRef);
    // The pointer is into the archive's own string, so it holds only while that string is neither
    // changed nor destroyed.
    return archive != nullptr ? archive->documentArchiveID.c_str() : ownArchiveID;
}

void ARA_CALL notifyAudioSourceAnalysisProgress (ARA::ARAModelUpdateControllerHostRef, ARA::ARAAudioSourceHostRef,
                                                 ARA::ARAAnalysisProgressState, float)
{
}

namespace
{
// What one notice adds to the host's counts.
int noticeWeight()
{
    return ARATestFaults::isActive (ARATestFaults::DOUBLED_HOST_NOTICES) ? 2 : 1;
}
} // namespace

void ARA_CALL notifyAudioSourceContentChanged (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAAudioSourceHostRef,
                                               const ARA::ARAContentTimeRange*, ARA::ARAContentUpdateFlags)
{
    // Only the number of notices is kept; which source, what range and which flags are ignored
    // here and in the two callbacks below.
    documentOf (host).audioSourceContentChanges += noticeWeight();
}

void ARA_CALL notifyAudioModificationContentChanged (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAAudioModificationHostRef,
                                                     const ARA::ARAContentTimeRange*, ARA::ARAContentUpdateFlags)
{
    documentOf (host).audioModificationContentChanges += noticeWeight();
}

void ARA_CALL notifyPlaybackRegionContentChanged (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAPlaybackRegionHostRef,
                                                  const ARA::ARAContentTimeRange*, ARA::ARAContentUpdateFlags)
{
    documentOf (host).playbackRegionContentChanges += noticeWeight();
}

const ARA::ARAAudioAccessControllerInterface& audioAccessInterface()
{
    // Entries are filled by position, so their order must follow the ARA interface. The struct
    // size is reckoned up to the entry named in the macro, which tells the plug-in how much of the
    // table it may use; adding a later entry means naming it there as well. Being static, the
    // table keeps its address for the life of the process.
    static const ARA::ARAAudioAccessControllerInterface table {
        ARA_IMPLEMENTED_STRUCT_SIZE (ARAAudioAccessControllerInterface, destroyAudioReader), createAudioReaderForSource,
        readAudioSamples, destroyAudioReader
    };
    return table;
}

const ARA::ARAArchivingControllerInterface& archivingInterface()
{
    // The size reaches up to getDocumentArchiveID, so the plug-in can see that this host answers
    // it.
    static const ARA::ARAArchivingControllerInterface table {
        ARA_IMPLEMENTED_STRUCT_SIZE (ARAArchivingControllerInterface, getDocumentArchiveID),
        getArchiveSize,
        readBytesFromArchive,
        writeBytesToArchive,
        notifyDocumentArchivingProgress,
        notifyDocumentUnarchivingProgress,
        getDocumentArchiveID
    };
    return table;
}

const ARA::ARAModelUpdateControllerInterface& modelUpdateInterface()
{
    // The size ends at notifyPlaybackRegionContentChanged, so anything the interface defines after
    // it counts as not implemented by this host.
    static const ARA::ARAModelUpdateControllerInterface table {
        ARA_IMPLEMENTED_STRUCT_SIZE (ARAModelUpdateControllerInterface, notifyPlaybackRegionContentChanged),
        notifyAudioSourceAnalysisProgress, notifyAudioSourceContentChanged, notifyAudioModificationContentChanged,
        notifyPlaybackRegionContentChanged
    };
    return table;
}
} // namespace ARATestHost
