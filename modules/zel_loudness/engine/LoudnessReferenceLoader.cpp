#include "engine/LoudnessReferenceLoader.h"

#include "engine/Loudness.h"
#include "engine/LoudnessAraBinding.h"
#include "engine/LoudnessReferenceDistribution.h"

#include <utility>

LoudnessReferenceLoader::LoudnessReferenceLoader (Loudness& engineToLoadInto, PluginFileChooserHolder& sharedChoosers,
                                                  LoadedHandler handler)
    : engine (engineToLoadInto), onLoaded (std::move (handler)), choosers (sharedChoosers)
{
}

LoudnessReferenceLoader::~LoudnessReferenceLoader() = default;

bool LoudnessReferenceLoader::launchChooser()
{
    if (! mayLoad())
        return false;

    const auto pattern = getFormatManager().getWildcardForAllFormats();
    // The holder belongs to the loader's owner and goes after it, closing the dialog, so the
    // callback never reaches a loader that has gone.
    choosers.launchFileChooser (chooserTitle, juce::File::getCurrentWorkingDirectory(), pattern,
                                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [this] (const juce::FileChooser& finished) { fileChosen (finished.getResult()); },
                                false, false, nullptr);
    return true;
}

bool LoudnessReferenceLoader::fileChosen (const juce::File& file, const PluginProgressWindow::Receiver* receiver)
{
    if (file == juce::File())
        return false;

    // A bound ARA target's reference is read by the target's task, under its task scope, and
    // installed when the task completes.
    if (bool began = false; LoudnessAraBinding::routesReferenceLoad (engine, file.getFullPathName(), began))
        return began;

    if (! read (file.getFullPathName(), receiver))
        return false;

    if (onLoaded)
        onLoaded();

    return true;
}

bool LoudnessReferenceLoader::read (const juce::String& path, const PluginProgressWindow::Receiver* receiver)
{
    // Into the loading record: the installed reference stays until a load has succeeded.
    auto& loading = engine.getLoadingReference();
    loading.clear();

    if (path.isEmpty() || ! mayLoad())
        return false;

    // Registered here, on the calling thread, rather than on the window's thread.
    auto& formatManager = getFormatManager();
    PluginProgressWindow progressWindow (windowTitle, receiver);

    return progressWindow.setTask ([&]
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
