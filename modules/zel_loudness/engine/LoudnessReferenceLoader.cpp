#include "engine/LoudnessReferenceLoader.h"

#include "engine/Loudness.h"
#include "engine/LoudnessAraBinding.h"
#include "engine/LoudnessReferenceDistribution.h"

#include <utility>

LoudnessReferenceLoader::LoudnessReferenceLoader (Loudness& engineToLoadInto, LoudnessEngineUi& engineUi,
                                                  LoadedHandler handler)
    : engine (engineToLoadInto), onLoaded (std::move (handler)), ui (engineUi)
{
}

LoudnessReferenceLoader::~LoudnessReferenceLoader() = default;

bool LoudnessReferenceLoader::launchChooser()
{
    if (! mayLoad())
        return false;

    const auto pattern = getFormatManager().getWildcardForAllFormats();
    // The interface belongs to the loader's owner and goes after it, closing the dialog, so the
    // callback never reaches a loader that has gone.
    ui.launchFileChooser (chooserTitle, juce::File::getCurrentWorkingDirectory(), pattern, false, false, nullptr,
                          [this] (const juce::File& chosen) { fileChosen (chosen); });
    return true;
}

bool LoudnessReferenceLoader::fileChosen (const juce::File& file, const PluginProgressReceiver* receiver)
{
    if (file == juce::File())
        return false;

    // A bound ARA target's reference is read by the target's task, under its task scope, and
    // installed when the task completes; a processor bound to ARA reads none for another engine.
    if (bool began = false; LoudnessAraBinding::routesReferenceLoad (engine, file.getFullPathName(), began))
        return began;

    if (! read (file.getFullPathName(), receiver))
        return false;

    if (onLoaded)
        onLoaded();

    return true;
}

bool LoudnessReferenceLoader::read (const juce::String& path, const PluginProgressReceiver* receiver)
{
    // Into the loading record: the installed reference stays until a load has succeeded.
    auto& loading = engine.getLoadingReference();
    loading.clear();

    if (path.isEmpty() || ! mayLoad())
        return false;

    // Registered here, on the calling thread, rather than on the window's thread.
    auto& formatManager = getFormatManager();
    return ui.runWithProgress (windowTitle, receiver, [&] (LoudnessEngineUi::Progress& progressWindow)
                                   {
                                       progressWindow.setStatusMessage (readingStatus);

                                       bool analysing = false;
                                       const auto progress = [&] (double fraction)
                                       {
                                           if (progressWindow.threadShouldExit())
                                               return false;

                                           if (! analysing && fraction >= 0.5)
                                           {
                                               analysing = true;
                                               progressWindow.setStatusMessage (analyzingStatus);
                                           }

                                           progressWindow.setProgress (fraction);
                                           return true;
                                       };

                                       juce::String refusal;
                                       const bool loaded = LoudnessReferenceDistribution::loadFromFile (
                                           loading, path, engine, formatManager, progress, &refusal);

                                       if (refusal.isNotEmpty())
                                           progressWindow.setStatusMessage (refusal);

                                       return loaded;
                                   });
}

juce::AudioFormatManager& LoudnessReferenceLoader::getFormatManager()
{
    LoudnessReferenceDistribution::ensureFormats (formats);
    return formats;
}

bool LoudnessReferenceLoader::mayLoad() const
{
    const auto state = engine.getOptimizationState();
    return state == Loudness::OPTIMIZATION_STATE_ANALYZED || state == Loudness::OPTIMIZATION_STATE_OPTIMIZING;
}
