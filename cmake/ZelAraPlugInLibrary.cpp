// The plug-in half of the ARA library (model graph, dispatch and the two utilities the framework's
// glue uses), compiled once into the framework library. The deliverables' wrappers would compile the
// same sources again; the build takes that copy out of them. The framework's header comes first so
// that the library sees the framework's assertion and debug settings, as in the wrapper.
#include <juce_audio_processors/juce_audio_processors.h>

#include <ARA_Library/PlugIn/ARAPlug.cpp>
#include <ARA_Library/Dispatch/ARAPlugInDispatch.cpp>
#include <ARA_Library/Utilities/ARAPitchInterpretation.cpp>
#include <ARA_Library/Utilities/ARAChannelArrangement.cpp>
