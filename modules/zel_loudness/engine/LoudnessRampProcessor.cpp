/*
 * Defines the ramp processor's virtual destructor out of line, in one place.
 */
#include "engine/LoudnessRampProcessor.h"

LoudnessRampProcessor::~LoudnessRampProcessor() = default;
