#pragma once

// The target hold of a processor's document for a reader off the host's model thread (the
// editor's pages and the processor's selection): taken before the reader copies a target list or
// reads a selection, kept to its last use of the targets (see LoudnessARADocument.h); the
// document, read through the processor (readARADocument), stays while it lives. Null while the
// processor is bound to no document.
//
// Lock order: the hold comes before an editor's render mutex (LoudnessAudioProcessorEditor.h): a
// thread that holds that mutex never takes the hold.

#include "ara/LoudnessARAAudioProcessor.h"
#include "ara/LoudnessARADocument.h"

#include <memory>

std::unique_ptr<LoudnessARADocument::TargetReadHold> holdARATargets (const LoudnessARAAudioProcessor& processor);
