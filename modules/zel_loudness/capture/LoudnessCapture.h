#pragma once

// The product's side of capture runs. isCaptureMode tells every capture-aware part of the
// product (the engine clock, the block processing, the processor's frame output, the editor and
// the visualisation) whether this process renders a capture: true when the command line holds
// "--capture" or "--captureName". The product module keeps its own copy of the common module's
// rule (PluginCaptureMode), computed at the first call under the runtime's one-time
// initialisation and fixed for the life of the process; later calls only read it, from any
// thread.

class LoudnessCapture
{
public:
    static bool isCaptureMode();
};
