/*
 * Builds the settings tab's About page: a product line, a notice, the logo with an optional badge,
 * and two web links. The images are created once by the setup step, and the page layout only
 * places them if they exist. The page is laid out in two passes: the first gives the titled group
 * its bounds, the second arranges the rows inside them. The row builders take their flex boxes
 * from the tab's shared row list, because a flex item only points at a nested box and does not
 * copy it.
 */
#include "gui/pages/LoudnessGuiTab.h"

#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "processor/PluginWrapperType.h"
#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/PluginProductInfo.h"
#include "update/LoudnessUpdateConfig.h"

#include "ZelResources.h"

namespace
{
// The caller owns the component, the parent only shows it. Destroying the returned pointer takes
// the image off the parent again, so resetting the member is enough to remove it.
std::unique_ptr<juce::ImageComponent> makeImageComponent (juce::Component& parent, const juce::Image& image)
{
    auto component = std::make_unique<juce::ImageComponent>();
    component->setImage (image, juce::RectanglePlacement::xMid);
    component->setAlpha (0.6f);
    parent.addAndMakeVisible (*component);
    return component;
}
} // namespace

// The wrapper type is tested first, and standalone only counts when that test fails. A plug-in in
// neither case gets no badge.
LoudnessGuiTab::Badge LoudnessGuiTab::badgeFor (juce::AudioProcessor::WrapperType wrapperType, bool standalone) noexcept
{
    if (isModeOneOrTwo (static_cast<int> (wrapperType)))
        return Badge::vst;
    return standalone ? Badge::asio : Badge::none;
}

// Decoded for the page itself rather than through the framework's image cache: the cache keeps a
// timer running while it holds images, and inside a host the framework's shutdown then deletes
// that running timer away from its own message thread.
juce::Image LoudnessGuiTab::loadLogo()
{
    // Decodes the embedded PNG on each call. Data that cannot be decoded gives a null image, not
    // an error.
    return juce::ImageFileFormat::loadFrom (ZelResources::logo_png, static_cast<size_t> (ZelResources::logo_pngSize));
}

juce::Image LoudnessGuiTab::loadBadge (Badge badge)
{
    switch (badge)
    {
        case Badge::vst:
            return juce::ImageFileFormat::loadFrom (ZelResources::badge_vst_png,
                                                    static_cast<size_t> (ZelResources::badge_vst_pngSize));
        case Badge::asio:
            return juce::ImageFileFormat::loadFrom (ZelResources::badge_asio_png,
                                                    static_cast<size_t> (ZelResources::badge_asio_pngSize));
        // No badge gives a null image. setupLogoImages() does not get here, as it creates no badge
        // component for this case.
        case Badge::none: break;
    }
    return {};
}

void LoudnessGuiTab::setupLogoImages()
{
    logoImage = makeImageComponent (*this, loadLogo());

    // The old badge is dropped before the new choice, so a repeated setup that ends in no badge
    // leaves none on the page.
    badgeImage.reset();
    if (const auto badge = badgeFor (processor.wrapperType, pluginRunsStandalone()); badge != Badge::none)
        badgeImage = makeImageComponent (*this, loadBadge (badge));
}

//==================================================================================================
void LoudnessGuiTab::updatePageAbout()
{
    // Set before the layout, since code shared between pages, such as setupAudioFileButtons(),
    // asks layoutCode which page it is working for.
    layoutCode = layoutAbout;
    layoutContentPage ("About", &LoudnessGuiTab::getRowsAbout);
}

// The rows come in as a member function pointer, so the frame around them does not depend on which
// page is shown. The builder is only called after the group has its bounds.
void LoudnessGuiTab::layoutContentPage (const char* caption, juce::FlexBox& (LoudnessGuiTab::*content)())
{
    if (guiStandard == nullptr)
        return;

    // The logo is decoded anew on each layout, while the badge keeps the image it got at setup.
    if (logoImage != nullptr)
        logoImage->setImage (loadLogo(), juce::RectanglePlacement::xMid);

    auto& group = guiStandard->findOrCreateGroup (caption, "");
    auto& page = addPageHead (false);
    page.items.add (juce::FlexItem (group).withFlex (1.0f).withMargin (margins[0]));
    // Has to run before the group's bounds are read; until then they are those of an earlier
    // layout or empty.
    layoutPageRow (page, guiStandard->getLocalBounds().toFloat());

    auto area = group.getBounds().toFloat();
    // Makes room for the group's title and sides: a 300 x 200 group at the origin leaves 284 x 184
    // at 8, 16. The limits stop the insets at the group's own size: at 10 pixels wide, each side
    // gives 5 and the width ends at 0, not below.
    area = area.withTrimmedTop (std::min (16.0f, area.getHeight()));
    area = area.reduced (std::min (8.0f, area.getWidth() / 2.0f), 0.0f);
    layoutPageRow ((this->*content)(), area);

    // This page shows no plot, so the visualization gets an empty rectangle.
    if (auto* visualization = guiStandard->getVisualization())
        visualization->setVisualRect ({ 0.0f, 0.0f }, { 0.0f, 0.0f });
}

juce::FlexBox& LoudnessGuiTab::getRowsAbout()
{
    const auto& margin = margins[0];
    // The reference is kept while the builders below add more rows to the same list. That list
    // must therefore not move its boxes when it grows.
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowAboutDescription()).withHeight (22.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowAboutNotice()).withHeight (22.0f).withMargin (margin));
    // This spacer and its twin after the logos share the height left over, which centres the logos
    // between text and links. The fixed parts add up to 290 without margins, so 390 pixels leave
    // 50 for each spacer.
    column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowAboutLogos()).withHeight (200.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withFlex (1.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowWebLinks()).withHeight (22.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    return column;
}

namespace
{
juce::FlexBox& centredLabelRow (GuiRowList& rows, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);

    // Equal springs on both sides centre the 400 pixel label: a 600 pixel row leaves 100 on each
    // side.
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (label).withWidth (400.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowAboutDescription()
{
    return centredLabelRow (rows, getLabel ("About:Description", ""), PluginProductInfo::nameAndVersion());
}

juce::FlexBox& LoudnessGuiTab::getRowAboutNotice()
{
    return centredLabelRow (rows, getLabel ("About:Copyright", ""), noticeText);
}

juce::FlexBox& LoudnessGuiTab::getRowAboutLogos()
{
    const auto& margin = margins[0];
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (200.0f).withMargin (margin));
    if (logoImage != nullptr)
        row.items.add (juce::FlexItem (*logoImage).withFlex (1.0f).withHeight (200.0f).withMargin (margin));
    // The badge brings its own 10 pixel gap, so without it the logo stays centred. With both
    // images, four equal parts share the width: 410 pixels without margins give 100 each. With the
    // logo alone there are three parts.
    if (badgeImage != nullptr)
    {
        row.items.add (juce::FlexItem().withWidth (10.0f).withHeight (200.0f).withMargin (margin));
        row.items.add (juce::FlexItem (*badgeImage).withFlex (1.0f).withHeight (200.0f).withMargin (margin));
    }
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (200.0f).withMargin (margin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowWebLinks()
{
    const auto config = LoudnessUpdateConfig::standard();
    const auto& margin = margins[0];

    auto& webSite = findOrCreateLink (config.webSite.toStdString(), config.webSite);
    // The two links split the row in halves and are justified to opposite sides, so their texts
    // stand at the outer edges. The 25 pixel items at both ends keep them off the frame.
    webSite.setJustificationType (juce::Justification::centredLeft);
    auto& documentation = findOrCreateLink (config.documentationSite.toStdString(), config.documentationSite);
    documentation.setJustificationType (juce::Justification::centredRight);

    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withWidth (25.0f).withHeight (22.0f).withMargin (margin));
    row.items.add (juce::FlexItem (webSite).withFlex (1.0f).withHeight (22.0f).withMargin (margin));
    row.items.add (juce::FlexItem (documentation).withFlex (1.0f).withHeight (22.0f).withMargin (margin));
    row.items.add (juce::FlexItem().withWidth (25.0f).withHeight (22.0f).withMargin (margin));
    return row;
}
