/*
 * Maps a level to its fixed label and derives the lower-case name from that label, so the two
 * always agree.
 */
#include "ara/ARATargetLevelName.h"

#include "ara/ARATargetMode.h"

juce::String araTargetLevelLabel (int level)
{
    switch (level)
    {
        case ARA_TARGET_MODE_PLAYBACK_REGION:
            return "Clip";
        case ARA_TARGET_MODE_AUDIO_SOURCE:
            return "Source";
        default:
            return "Track";
    }
}

juce::String araTargetLevelName (int level)
{
    return araTargetLevelLabel (level).toLowerCase();
}
