#include "engine/LoudnessDistribution.h"

LoudnessDistribution::LoudnessDistribution (Loudness* owner, PluginLookAndFeelManager* ownerLookAndFeel) noexcept
    : LoudnessInterfaceObserver ("LoudnessDistribution")
{
    bind (owner, ownerLookAndFeel, "LoudnessDistribution");
}

LoudnessDistribution::~LoudnessDistribution() = default;
