#include "util/PluginRampProcessor.h"

PluginRampProcessor::~PluginRampProcessor() = default;
