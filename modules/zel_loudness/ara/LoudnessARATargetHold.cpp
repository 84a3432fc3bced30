/*
 * Looks up the processor's document and hands the caller its target hold.
 */
#include "ara/LoudnessARATargetHold.h"

std::unique_ptr<LoudnessARADocument::TargetReadHold> holdARATargets (const LoudnessARAAudioProcessor& processor)
{
    LoudnessARADocument* document = nullptr;
    // Kept in a local so the document stays until the hold is built.
    const auto reading = processor.readARADocument (document);
    if (document == nullptr)
        return nullptr;

    return std::make_unique<LoudnessARADocument::TargetReadHold> (*document);
}
