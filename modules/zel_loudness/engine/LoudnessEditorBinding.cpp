#include "engine/LoudnessEditorBinding.h"

void LoudnessEditorBinding::setEditor (LoudnessProcessorEditor* shown) noexcept
{
    // The editor before the flag when one opens, the flag first when the last one goes, so that
    // a reader who sees the flag set finds an editor named unless one has just closed.
    if (shown != nullptr)
    {
        editor.store (shown);
        editorOpen.store (true);
    }
    else
    {
        editorOpen.store (false);
        editor.store (nullptr);
    }
}
