#pragma once

// The host's side of ARA as the emulated host document offers it to the plug-in: the functions of
// its audio access, archiving and model update interfaces and the three constant tables that hold
// them. The plug-in calls them on its loading, task, render and test threads; the controller host
// ref is always the LoudnessARATestDocument, readers are ARATestAudioReader objects, archives
// LoudnessARATestArchive objects.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ARATestHost
{
ARA::ARAAudioReaderHostRef ARA_CALL createAudioReaderForSource (ARA::ARAAudioAccessControllerHostRef host,
                                                                 ARA::ARAAudioSourceHostRef source, ARA::ARABool use64BitSamples);
// The source's samples from position on, into one destination per source channel. A read that
// overlaps the end of the reader's previous read by 1 to 8 samples continues where that read
// ended; samples before the file's start or after its end are silent. Null reader, source or file
// reader: false with the destinations untouched. Failing reads: silence and false.
ARA::ARABool ARA_CALL readAudioSamples (ARA::ARAAudioAccessControllerHostRef host, ARA::ARAAudioReaderHostRef reader,
                                        ARA::ARASamplePosition position, ARA::ARASampleCount samplesPerChannel,
                                        void* const buffers[]);
void ARA_CALL destroyAudioReader (ARA::ARAAudioAccessControllerHostRef host, ARA::ARAAudioReaderHostRef reader);

ARA::ARASize ARA_CALL getArchiveSize (ARA::ARAArchivingControllerHostRef host, ARA::ARAArchiveReaderHostRef archive);
ARA::ARABool ARA_CALL readBytesFromArchive (ARA::ARAArchivingControllerHostRef host, ARA::ARAArchiveReaderHostRef archive,
                                            ARA::ARASize position, ARA::ARASize length, ARA::ARAByte buffer[]);
ARA::ARABool ARA_CALL writeBytesToArchive (ARA::ARAArchivingControllerHostRef host, ARA::ARAArchiveWriterHostRef archive,
                                           ARA::ARASize position, ARA::ARASize length, const ARA::ARAByte buffer[]);
void ARA_CALL notifyDocumentArchivingProgress (ARA::ARAArchivingControllerHostRef host, float value);
void ARA_CALL notifyDocumentUnarchivingProgress (ARA::ARAArchivingControllerHostRef host, float value);
ARA::ARAPersistentID ARA_CALL getDocumentArchiveID (ARA::ARAArchivingControllerHostRef host, ARA::ARAArchiveReaderHostRef archive);

void ARA_CALL notifyAudioSourceAnalysisProgress (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAAudioSourceHostRef source,
                                                 ARA::ARAAnalysisProgressState state, float value);
void ARA_CALL notifyAudioSourceContentChanged (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAAudioSourceHostRef source,
                                               const ARA::ARAContentTimeRange* range, ARA::ARAContentUpdateFlags flags);
void ARA_CALL notifyAudioModificationContentChanged (ARA::ARAModelUpdateControllerHostRef host,
                                                     ARA::ARAAudioModificationHostRef modification,
                                                     const ARA::ARAContentTimeRange* range, ARA::ARAContentUpdateFlags flags);
void ARA_CALL notifyPlaybackRegionContentChanged (ARA::ARAModelUpdateControllerHostRef host, ARA::ARAPlaybackRegionHostRef region,
                                                  const ARA::ARAContentTimeRange* range, ARA::ARAContentUpdateFlags flags);

const ARA::ARAAudioAccessControllerInterface& audioAccessInterface();
const ARA::ARAArchivingControllerInterface& archivingInterface();
const ARA::ARAModelUpdateControllerInterface& modelUpdateInterface();
} // namespace ARATestHost
