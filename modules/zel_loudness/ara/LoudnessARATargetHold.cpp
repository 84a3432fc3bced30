#include "ara/LoudnessARATargetHold.h"

std::unique_ptr<LoudnessARADocument::TargetReadHold> holdARATargets (const LoudnessARAAudioProcessor& processor)
{
    auto* document = processor.getARADocument();
    if (document == nullptr)
        return nullptr;

    return std::make_unique<LoudnessARADocument::TargetReadHold> (*document);
}
