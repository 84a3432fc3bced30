#pragma once

// The standard GUI: the settings surface below the GUI root's header. It owns, through its
// component manager, the controls shared by the header and the pages (the A/B/C slot and copy
// buttons among them) and the parameter controls. The pages themselves are not built yet: a page
// refresh and a header refresh only count, so that the editor's refresh path can be followed.
//
// Message thread only.

#include "gui/editor/LoudnessGuiComponentManager.h"
#include "gui/editor/LoudnessGuiComponents.h"

#include <array>

class LoudnessAudioProcessor;

class LoudnessGuiStandard : public LoudnessGuiComponentManager
{
public:
    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    // Registers the parameter controls with manager.
    void managerAttached (LoudnessInterfaceManager* manager) override;

    // A header refresh; a page refresh, which also refreshes the header.
    void updateHeaderActions();
    void updatePages();
    int getNumHeaderRefreshes() const noexcept { return headerRefreshes; }
    int getNumPageRefreshes() const noexcept { return pageRefreshes; }

    LoudnessGuiComponents& getComponents() noexcept { return components; }

    // What hides the GUI root's header: a maximised visualisation, a frozen bound ARA target.
    bool isVisualizationMaximized() const noexcept { return visualizationMaximized; }
    void setVisualizationMaximized (bool maximized) noexcept { visualizationMaximized = maximized; }
    bool isBoundTargetFrozen() const noexcept { return boundTargetFrozen; }
    void setBoundTargetFrozen (bool frozen) noexcept { boundTargetFrozen = frozen; }

    // The selected tabs of the four tab strips.
    const std::array<int, 4>& getTabIndices() const noexcept { return tabIndices; }
    void setTabIndices (const std::array<int, 4>& indices) noexcept { tabIndices = indices; }

    LoudnessAudioProcessor& getProcessor() noexcept { return processor; }

private:
    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents components;
    std::array<int, 4> tabIndices { 5, 1, 0, 0 };
    bool visualizationMaximized = false;
    bool boundTargetFrozen = false;
    int headerRefreshes = 0;
    int pageRefreshes = 0;
};
