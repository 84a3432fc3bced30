#pragma once

// The pages that show the ARA target a processor's selection binds: the editor's settings tab.
// The selection tells them after a binding with them, so that they show the new target.
// Message thread only.

class LoudnessARATargetPages
{
public:
    virtual ~LoudnessARATargetPages() = default;

    virtual void updatePages() = 0;
};
