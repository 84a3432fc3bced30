#pragma once

// The tests' documents live on threads of their own, each like a host's model thread, so the
// process holds several such hosts at once. The SDK's register of document controllers is read by
// every controller call (its checks of the host's calls) and changed when a controller is made or
// destroyed, and the framework's count of its users changes with every controller: neither takes
// a lock. The emulated hosts therefore make their controller calls through a table that holds a
// process-wide lock shared, and make or destroy a controller holding that lock alone.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ARATestControllerTable
{
// The stand-in for the plug-in's document controller table (every controller of the plug-in
// shares its table): each entry forwards with the process's controller lock shared, but
// destroyDocumentController holds it alone.
const ARA::ARADocumentControllerInterface* sharedLocked (const ARA::ARADocumentControllerInterface* plugInTable);

// Makes a document controller with the lock held alone; null when the factory refuses.
const ARA::ARADocumentControllerInstance* create (const ARA::ARAFactory& factory, const ARA::ARADocumentControllerHostInstance& host,
                                                  const ARA::ARADocumentProperties& properties);
} // namespace ARATestControllerTable
