#pragma once

// The ramp processor of one loudness stream. It keeps no data: the gain ramps are per channel and
// computed afresh for every engine block (one slope from the current and the target gain), so
// nothing is queued between blocks. Each stream state carries exactly one as a member.

#include "util/PluginRampProcessor.h"

class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    ~LoudnessRampProcessor() override;
};
