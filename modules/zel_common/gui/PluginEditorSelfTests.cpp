/*
 * Holds one plain pointer and owns nothing: the installed object must outlive its time as the
 * installed one.
 */
#include "gui/PluginEditorSelfTests.h"

namespace
{
PluginEditorSelfTests* installedSelfTests = nullptr;
} // namespace

void PluginEditorSelfTests::install (PluginEditorSelfTests* selfTests) noexcept
{
    installedSelfTests = selfTests;
}

PluginEditorSelfTests* PluginEditorSelfTests::getInstalled() noexcept
{
    return installedSelfTests;
}
