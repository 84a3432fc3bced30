#pragma once

// An empty polymorphic base that names the class deriving from it (the processor and the ARA
// model objects), so that every such object carries a virtual destructor and a distinct base
// type of its own.

template <typename Traced>
class PluginTrace
{
public:
    virtual ~PluginTrace() = default;
};
