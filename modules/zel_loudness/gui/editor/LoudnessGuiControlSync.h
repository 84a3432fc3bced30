#pragma once

// Brings the editor's parameter controls up to date with the current engine, one parameter at a
// time: the control itself (a float slider also follows its host parameter's range), the range
// panel's thumb, and the controls that depend on the parameter (disabled while a range is empty,
// while the visualiser range is automatic, while an equaliser band is off, while the
// compensation gain is being learnt). A theme colour re-colours the four look-and-feels and asks
// for a full refresh; a change that alters what a page shows asks the engine's listeners for a
// page refresh.
//
// The standard GUI loads every control once through syncAll when it attaches, and its header
// refresh runs drain, which hands the marked parameters over with no lock held. Within one
// drain (and within syncAll) any number of colour changes re-colour once and ask for one full
// refresh.
//
// The controls, the range panel and the interface set come from the control set (an interface
// observer of the editor). Message thread only.

#include <functional>

class LoudnessGuiChangeMarks;
class LoudnessGuiComponents;
class LoudnessGuiRanges;

class LoudnessGuiControlSync
{
public:
    // What the sync asks of its owner. Any of them may be empty.
    struct Requests
    {
        // A page refresh and a header refresh of the editor, each posted only when that request
        // is not already pending.
        std::function<void()> fullRefresh;
        // The timing controls follow the rate mode (given its value).
        std::function<void (int)> updateRateModeControls;
        // refreshRequested to every listener of the current engine.
        std::function<void()> pageRefresh;
    };

    LoudnessGuiControlSync (LoudnessGuiComponents& controls, LoudnessGuiRanges& ranges, Requests requests);

    LoudnessGuiControlSync (const LoudnessGuiControlSync&) = delete;
    LoudnessGuiControlSync& operator= (const LoudnessGuiControlSync&) = delete;

    // One parameter, given its current value (ints read theirs). Nothing without an engine.
    void syncFloat (int index, float value);
    void syncInt (int index);
    void syncBool (int index, bool value);

    // Every float, then every int, then every bool, each in ascending order.
    void syncAll();

    // Every parameter that marks holds, read now, in the order of syncAll; the marks are cleared.
    void drain (LoudnessGuiChangeMarks& marks);

private:
    class Batch;

    void syncEqualiserEnables();
    void coloursChanged();
    void pageRefresh();

    LoudnessGuiComponents& controls;
    LoudnessGuiRanges& ranges;
    Requests requests;
    bool batching = false;
    bool coloursPending = false;
};
