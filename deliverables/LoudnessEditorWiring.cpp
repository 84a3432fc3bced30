/*
 * Installs the product's editor and hands the self-tests one function-local static run, the same
 * object on every call.
 */
#include "LoudnessEditorWiring.h"

#include "PluginTests/PluginSelfTestEntry.h"
#include "PluginTests/PluginTestEditorRun.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"

void installLoudnessEditors()
{
    static PluginTestEditorRun selfTestRun (startPluginSelfTests);
    LoudnessAudioProcessorEditor::installAsProcessorEditor();
    PluginEditorSelfTests::install (&selfTestRun);
}
