#pragma once

// Test listener that records every notification of a parameter store in arrival order.

#include "params/PluginParams.h"

#include <vector>

struct RecordedChange
{
    enum Kind
    {
        floatChange,
        intChange,
        boolChange,
        resetNotice
    };

    Kind kind;
    int index;
    double oldValue;
    double newValue;
    bool internal;
};

class RecordingParamsListener : public PluginParamsListener
{
public:
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override
    {
        changes.push_back ({ RecordedChange::floatChange, index, oldValue, newValue, internal });
    }

    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override
    {
        changes.push_back ({ RecordedChange::intChange, index, (double) oldValue, (double) newValue, internal });
    }

    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override
    {
        changes.push_back ({ RecordedChange::boolChange, index, oldValue ? 1.0 : 0.0, newValue ? 1.0 : 0.0, internal });
    }

    void parametersReset() override
    {
        changes.push_back ({ RecordedChange::resetNotice, -1, 0.0, 0.0, false });
    }

    std::vector<RecordedChange> changes;
};

// A store with a recording listener attached for the lifetime of the fixture.
class ListenedStore
{
public:
    ListenedStore() { store.addListener (listener); }
    ~ListenedStore() { store.removeListener (listener); }

    PluginParams store;
    RecordingParamsListener listener;
};
