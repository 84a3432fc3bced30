#pragma once

// The locking discipline of a registry of open editors that other threads walk: an editor is
// added and removed under the registry's mutex and marked destroyed only after its removal, and
// walkers visit entries only while holding the mutex, so no walk may ever reach a destroyed
// editor. Editors are stood for by destroyed flags; one persistent editor stays registered so
// that every walk reaches something. The outcome goes through PluginTest::expect.

class PluginTestEditorInstances
{
public:
    static constexpr int transientEditors = 20000;
    static constexpr int walkerThreads = 3;

    // Passes when the walks reached entries and none of them was destroyed.
    static void check (int transientCount, int walkerCount);
};
