// The processor's editors: the record of the open ones, which engine shows them, and the
// refreshes and commands posted to them (from another thread through the message thread's check).

#include "processor/LoudnessAudioProcessor.h"

#include "processor/LoudnessProcessorEditor.h"
#include "util/PluginMessageThread.h"

#include <mutex>
#include <vector>

//==================================================================================================
void LoudnessAudioProcessor::moveEditorsToInterfaces()
{
    // Every binding ends here (a target chosen, a clip or the document destroyed, the host's
    // selection): the editors leave what the processor no longer drives before it can go.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postToEditors (5);
        return;
    }

    std::vector<LoudnessProcessorEditor*> open;
    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        open.assign (editors.begin(), editors.end());
    }
    for (auto* editor : open)
        editor->followProcessor();
}

juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    const auto maker = LoudnessProcessorEditor::getMaker();
    if (maker == nullptr)
        return nullptr;

    auto* created = maker (*this, PluginEditorState::width, PluginEditorState::height);

    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        editors.insert (created);
        engine->setEditor (created);
    }

    // While an editor is open, the editor drives the ARA binding.
    suspendARABinding();
    return created;
}

void LoudnessAudioProcessor::removeEditor (LoudnessProcessorEditor* closing)
{
    bool removed = false;
    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        removed = editors.erase (closing) != 0;
        showEditorsOn (*engine);
    }

    // The last editor gone, the host's selection binds again.
    if (removed)
        resumeARABinding();
}

void LoudnessAudioProcessor::showEditorsOn (Loudness& shown)
{
    // The engine keeps the editor it names while that one is open; it never names one that went.
    auto* kept = shown.getEditor();
    if (editors.count (kept) == 0)
        kept = editors.empty() ? nullptr : *editors.rbegin();
    shown.setEditor (kept);
}

int LoudnessAudioProcessor::getNumEditors()
{
    const std::lock_guard<std::mutex> lock (editorsMutex);
    return static_cast<int> (editors.size());
}

void LoudnessAudioProcessor::postToEditors (int command)
{
    if (! PluginMessageThread::isCurrent())
    {
        editorWorkPending.fetch_or (1u << (command + editorCommandShift));
        return;
    }

    const std::lock_guard<std::mutex> lock (editorsMutex);

    for (auto* open : editors)
        open->postCommandMessage (command);
}

void LoudnessAudioProcessor::postRefreshToEditors (bool page)
{
    if (! PluginMessageThread::isCurrent())
    {
        editorWorkPending.fetch_or (page ? editorHeaderBit | editorPageBit : editorHeaderBit);
        return;
    }

    const std::lock_guard<std::mutex> lock (editorsMutex);

    for (auto* open : editors)
        open->postUpdateCommands (page);
}

void LoudnessAudioProcessor::refreshEditorHeaders()
{
    postRefreshToEditors (false);
}

void LoudnessAudioProcessor::refreshEditors()
{
    postRefreshToEditors (true);
}

bool LoudnessAudioProcessor::hasEditor() const
{
    return LoudnessProcessorEditor::getMaker() != nullptr;
}
