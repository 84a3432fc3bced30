#pragma once

// The automation of a capture run: the timed ranges read from the command line, the parameters
// that may be automated (those the processor exposes to a host), a snapshot of their values, and
// the two settings the built-in events change (the capture sample rate and the loop count).
//
// An evaluation at time t takes a snapshot, lets every range that has started act (a parameter
// ramp writes its value along a smoothstep curve from the value it found when it started; an
// event fires through the given action), removes the ranges whose end t has passed and takes the
// snapshot again. Independent of any processor: values are read and written through callables.
//
// The capture run's thread only; nothing is locked.

#include "standalone/PluginCaptureAutomation.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PluginCaptureParameters
{
public:
    using Range = PluginCaptureAutomation::Range;
    // Value of (type, index).
    using Getter = std::function<float (int, int)>;
    // Writes (type, index, value).
    using Setter = std::function<void (int, int, float)>;
    // Fires an event range at a time; false stops the evaluation.
    using EventAction = std::function<bool (Range&, float)>;

    // 207 float, 75 int and 87 bool parameters; 0 for any other type.
    static int parameterCount (int type) noexcept;

    // Seconds: "h:m:s" (fractions allowed in every part), or else the leading number of the text.
    static float parseTime (const std::string& text);

    // The option name of an event kind; empty for any other kind.
    static std::string eventName (int kind);

    // One option "--name=value[,start[,end]]" into a range of type and index; quoted parts (')
    // keep their commas and equals signs. False, adding nothing, without a value.
    bool addRange (const std::string& argument, int type, int index);

    // "--<event name>=..." or "--special:<kind>=..." of the first kind that matches adds an
    // event range; false for any other argument.
    bool parseEventOption (const std::string& argument);

    // The evaluation at time t; false when the action asked to stop (the ranges then stay as
    // they are). Events act only with events set, except "loop": the loop count is read when the
    // audio is loaded, before any event of the processing could fire, so a loop event acts at
    // every evaluation, the first one (time 0, events off) included.
    bool processAutomation (float t, bool events, const Getter& get, const Setter& set, const EventAction& action);

    std::vector<Range> ranges;
    // Every (type, index) that may be automated, in the order the snapshot reads them.
    std::vector<std::pair<int, int>> watched;
    std::map<int, float> floatValues;
    std::map<int, int> intValues;
    std::map<int, bool> boolValues;
    float sampleRate = 44100.0f;
    int loopCount = 1;

private:
    void takeSnapshot (const Getter& get);
    float snapshotValue (int type, int index);
};
