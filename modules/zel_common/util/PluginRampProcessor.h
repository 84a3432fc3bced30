#pragma once

// The common base of the ramp processors that processing streams carry. It holds nothing; its
// virtual destructor lets a ramp processor be owned and released through this base.

class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor();
};
