#include "capture/LoudnessCapture.h"

#include "standalone/PluginCaptureMode.h"

bool LoudnessCapture::isCaptureMode()
{
    static const bool captureMode = PluginCaptureMode::commandLineAsksForCapture();
    return captureMode;
}
