#include "gui/GuiComponentManager.h"
#include "gui/GuiRowList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Counts the theming calls per kind and remembers which controls were themed.
class CountingManager : public GuiComponentManager
{
public:
    std::array<int, 5> themed {};
    std::vector<juce::Component*> themedControls;

protected:
    void applyComponentTheme (juce::Component& component, GuiComponentKind kind) override
    {
        ++themed[static_cast<size_t> (kind)];
        themedControls.push_back (&component);
    }
};

class RowsModel : public juce::ListBoxModel
{
public:
    explicit RowsModel (int rowsToShow) : rows (rowsToShow) {}
    int getNumRows() override { return rows; }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        g.setColour (juce::Colours::white);
        g.drawText ("row " + juce::String (row), 2, 0, width - 4, height, juce::Justification::centredLeft);
    }

private:
    int rows;
};

// What a control shows: a group's title, a button's or link's text, a list box's name.
std::string shownText (juce::Component& c)
{
    if (auto* group = dynamic_cast<juce::GroupComponent*> (&c))
        return group->getText().toStdString();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText().toStdString();
    return c.getName().toStdString();
}

RowsModel firstModel { 3 }, secondModel { 7 };
} // namespace

TEST (GuiComponentManager, RepeatedRequestsFindTheFirstControlAndThemeItOnce)
{
    using Request = std::function<juce::Component& (GuiComponentManager&)>;
    struct Case
    {
        const char* what;
        GuiComponentKind kind;
        Request first, second;
        bool same;
        std::string shown; // of the control the second request returned
        std::string name;  // its component name (the key)
    };

    const Case cases[] = {
        { "same group title and suffix", GUI_COMPONENT_KIND_GROUP,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("Update", ""); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("Update", ""); },
          true, "Update", "Update" },
        { "\"a\"+\"bc\" then \"ab\"+\"c\": one key, first title kept", GUI_COMPONENT_KIND_GROUP,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("a", "bc"); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("ab", "c"); },
          true, "a", "abc" },
        { "same group title, other suffix", GUI_COMPONENT_KIND_GROUP,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("Limits", "A"); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateGroup ("Limits", "B"); },
          false, "Limits", "LimitsB" },
        { "same button text and suffix", GUI_COMPONENT_KIND_BUTTON,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateButton ("Check for updates ..", ""); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateButton ("Check for updates ..", ""); },
          true, "Check for updates ..", "Check for updates .." },
        { "plain text on an icon button is shown itself; a later text is ignored", GUI_COMPONENT_KIND_BUTTON,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateIconButton ("open", "Open file", "Page"); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateIconButton ("open", "<edit>", "Page"); },
          true, "Open file", "openPage" },
        { "icon button and button with one key", GUI_COMPONENT_KIND_BUTTON,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateButton ("ab", "c"); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateIconButton ("a", "<reset>", "bc"); },
          true, "ab", "abc" },
        { "same link text, other address", GUI_COMPONENT_KIND_LINK,
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateLink ("www.zelsoftware.com", "https://www.zelsoftware.com"); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.findOrCreateLink ("www.zelsoftware.com", "https://other.example"); },
          true, "www.zelsoftware.com", "www.zelsoftware.com" },
        { "repeated list box with a new model", GUI_COMPONENT_KIND_LIST_BOX,
          [] (GuiComponentManager& m) -> juce::Component& { return m.getListBox ("presets", &firstModel); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.getListBox ("presets", &secondModel); },
          true, "presets", "presets" },
        { "list boxes \"preset\" and \"presets\"", GUI_COMPONENT_KIND_LIST_BOX,
          [] (GuiComponentManager& m) -> juce::Component& { return m.getListBox ("preset", &firstModel); },
          [] (GuiComponentManager& m) -> juce::Component& { return m.getListBox ("presets", &firstModel); },
          false, "presets", "presets" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CountingManager manager;

        auto& first = c.first (manager);
        auto& second = c.second (manager);
        const size_t entries = c.same ? 1 : 2;

        EXPECT_EQ (&first == &second, c.same);
        EXPECT_EQ (shownText (second), c.shown);
        EXPECT_EQ (second.getName().toStdString(), c.name);
        EXPECT_EQ (manager.getNumComponents (c.kind), entries);
        EXPECT_EQ (manager.getNumChildComponents(), static_cast<int> (entries));
        EXPECT_EQ (second.getParentComponent(), &manager);
        EXPECT_TRUE (second.isVisible());

        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ (manager.themed[static_cast<size_t> (kind)], kind == c.kind ? static_cast<int> (entries) : 0) << kind;
    }
}

TEST (GuiComponentManager, NewControlsAreSetUpAsTheirKindAsks)
{
    CountingManager manager;

    auto& group = manager.findOrCreateGroup ("Update", "");
    EXPECT_EQ (group.getTextLabelPosition().getFlags(), 36);

    auto& button = manager.findOrCreateIconButton ("tools", "<settings>", "Update");
    EXPECT_TRUE (static_cast<bool> (button.getProperties().getWithDefault ("themed", false)));
    // An icon tag shows its glyph and is drawn in the icon font.
    EXPECT_TRUE (static_cast<bool> (button.getProperties().getWithDefault ("symbolic", false)));
    EXPECT_EQ (button.getButtonText(), juce::String::charToString (0xe8b8));

    auto& link = manager.findOrCreateLink ("www.zelsoftware.com", "https://www.zelsoftware.com");
    manager.findOrCreateLink ("www.zelsoftware.com", "https://other.example");
    EXPECT_EQ (link.getURL().toString (false), "https://www.zelsoftware.com");

    auto& list = manager.getListBox ("items", &firstModel);
    manager.getListBox ("items", &secondModel);
    EXPECT_EQ (list.getModel(), &firstModel);
    manager.detachListBoxModels();
    EXPECT_EQ (list.getModel(), nullptr);

    // Children in creation order, each themed once, in that order too.
    const std::vector<juce::Component*> created { &group, &button, &link, &list };
    EXPECT_EQ (manager.themedControls, created);
    for (int i = 0; i < manager.getNumChildComponents(); ++i)
        EXPECT_EQ (manager.getChildComponent (i), created[static_cast<size_t> (i)]) << i;
}

TEST (GuiComponentManager, AGroupRowHoldsTheManagersGroupBoxAlone)
{
    CountingManager manager;
    GuiRowList rows;

    auto& first = rows.addGroupRow (manager, "Limits", "A");
    ASSERT_EQ (first.items.size(), 1);
    auto* group = dynamic_cast<juce::GroupComponent*> (first.items[0].associatedComponent);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group, &manager.findOrCreateGroup ("Limits", "A"));
    EXPECT_EQ (group->getText(), "Limits");
    EXPECT_EQ (group->getParentComponent(), &manager);
    EXPECT_EQ (first.items[0].flexGrow, 1.0f);

    // A later page asks again: a new row, the same box, themed once.
    rows.startPage();
    auto& again = rows.addGroupRow (manager, "Limits", "A");
    EXPECT_EQ (rows.getNumRows(), 1);
    ASSERT_EQ (again.items.size(), 1);
    EXPECT_EQ (again.items[0].associatedComponent, group);
    EXPECT_EQ (manager.themed[0], 1);

    // Another key is another box on a row of its own.
    auto& other = rows.addGroupRow (manager, "Limits", "B");
    EXPECT_EQ (rows.getNumRows(), 2);
    EXPECT_NE (other.items[0].associatedComponent, group);
}

TEST (GuiComponentManager, ControlsKeepTheirAddressesWhileTheMapsGrow)
{
    GuiComponentManager manager;
    auto& group = manager.findOrCreateGroup ("m", "");
    auto& button = manager.findOrCreateButton ("m", "");
    group.setBounds (1, 2, 30, 40);

    // Keys on both sides of the first ones.
    for (int i = 0; i < 200; ++i)
    {
        manager.findOrCreateGroup (std::to_string (i), "");
        manager.findOrCreateGroup ("z" + std::to_string (i), "");
        manager.findOrCreateButton (std::to_string (i), "x");
    }

    EXPECT_EQ (&manager.findOrCreateGroup ("m", ""), &group);
    EXPECT_EQ (&manager.findOrCreateButton ("m", ""), &button);
    EXPECT_EQ (group.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));
    EXPECT_EQ (manager.getNumComponents (GUI_COMPONENT_KIND_GROUP), 401u);
    EXPECT_EQ (manager.getNumChildComponents(), 602);
}

namespace
{
const juce::Colour titleColour { 255, 0, 0 }, outlineColour { 0, 255, 0 }, linkColour { 0, 0, 255 };

// The test colours are pure primaries on black, so an anti-aliased pixel of one of them still
// has that channel clearly above the other two.
bool near (juce::Colour pixel, juce::Colour wanted)
{
    const int channels[] = { pixel.getRed(), pixel.getGreen(), pixel.getBlue() };
    const int wantedChannel = wanted.getRed() > 0 ? 0 : (wanted.getGreen() > 0 ? 1 : 2);
    const int level = channels[wantedChannel];
    for (int c = 0; c < 3; ++c)
        if (c != wantedChannel && channels[c] * 2 >= level)
            return false;
    return level > 40;
}

struct Box
{
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    bool empty() const { return right < 0; }
    double centreX() const { return (left + right + 1) / 2.0; }
};

Box inkOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour wanted)
{
    Box box;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), wanted))
            {
                box.left = std::min (box.left, x);
                box.right = std::max (box.right, x);
                box.top = std::min (box.top, y);
                box.bottom = std::max (box.bottom, y);
            }
    return box;
}

int longestRun (const juce::Image& image, int y, int left, int right, juce::Colour wanted)
{
    int longest = 0, run = 0;
    for (int x = left; x <= right; ++x)
    {
        run = near (image.getPixelAt (x, y), wanted) ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

// The Update page's controls, asked for as a page rebuild asks for them.
void requestUpdateControls (GuiComponentManager& manager, const char* groupTitle, const char* address,
                            juce::ListBoxModel* model)
{
    auto& group = manager.findOrCreateGroup (groupTitle, "");
    group.setBounds (0, 0, 400, 200);
    group.setColour (juce::GroupComponent::textColourId, titleColour);
    group.setColour (juce::GroupComponent::outlineColourId, outlineColour);

    manager.findOrCreateIconButton ("tools", "<settings>", "Update").setBounds (150, 36, 100, 26);
    manager.getListBox ("updates", model).setBounds (30, 72, 340, 66);

    auto& link = manager.findOrCreateLink ("www.zelsoftware.com", address);
    link.setBounds (50, 150, 300, 24);
    link.setColour (juce::HyperlinkButton::textColourId, linkColour);
}

juce::Image render (GuiComponentManager& manager)
{
    juce::Image image (juce::Image::ARGB, 400, 200, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    manager.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (GuiComponentManager, UpdatePageControlsPaintTheSameOnEveryRebuild)
{
    CountingManager manager;
    manager.setBounds (0, 0, 400, 200);

    requestUpdateControls (manager, "Update", "https://www.zelsoftware.com", &firstModel);
    const auto image = render (manager);

    // The title sits centred in the top edge of the outline.
    const auto title = inkOf (image, { 0, 0, 400, 16 }, titleColour);
    ASSERT_FALSE (title.empty());
    EXPECT_NEAR (title.centreX(), 200.0, 2.0);
    EXPECT_GT (title.right - title.left, 20);

    // The outline runs down both sides and along the bottom.
    const auto leftEdge = inkOf (image, { 0, 40, 8, 120 }, outlineColour);
    const auto rightEdge = inkOf (image, { 392, 40, 8, 120 }, outlineColour);
    const auto bottomEdge = inkOf (image, { 40, 190, 320, 10 }, outlineColour);
    EXPECT_FALSE (leftEdge.empty());
    EXPECT_FALSE (rightEdge.empty());
    EXPECT_FALSE (bottomEdge.empty());
    EXPECT_EQ (leftEdge.top, 40);
    EXPECT_EQ (leftEdge.bottom, 159);

    // The link text is centred in its box, with one line under all of it.
    const auto link = inkOf (image, { 50, 150, 300, 24 }, linkColour);
    ASSERT_FALSE (link.empty());
    EXPECT_NEAR (link.centreX(), 200.0, 2.0);
    const int width = link.right - link.left + 1;
    int underline = 0;
    for (int y = link.top; y <= link.bottom; ++y)
        underline = std::max (underline, longestRun (image, y, link.left, link.right, linkColour));
    EXPECT_GE (underline, width * 9 / 10) << "link ink " << width << " px wide";

    // Every control asked for again, some with other titles, addresses or models.
    requestUpdateControls (manager, "Update", "https://other.example", &secondModel);
    manager.findOrCreateGroup ("Up", "date");
    const auto again = render (manager);

    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            differing += image.getPixelAt (x, y) != again.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (manager.themed, (std::array<int, 5> { 1, 1, 1, 1, 0 }));
}

TEST (GuiComponentManager, LabelsAreFoundByTextAndSuffixAndKeepTheirFirstSetup)
{
    CountingManager manager;

    auto& label = manager.getLabel ("Target", "");
    EXPECT_EQ (&manager.getLabel ("Target", ""), &label);
    EXPECT_NE (&manager.getLabel ("Target", "B"), &label);
    EXPECT_EQ (manager.getLabel ("Target", "B").getText(), "Target");
    EXPECT_EQ (manager.getNumComponents (GUI_COMPONENT_KIND_LABEL), 2u);

    EXPECT_EQ (label.getName(), "Target");
    EXPECT_EQ (label.getJustificationType().getFlags(), juce::Justification::left);
    EXPECT_FALSE (label.isEditableOnSingleClick() || label.isEditableOnDoubleClick());
    EXPECT_TRUE (static_cast<bool> (label.getProperties().getWithDefault ("themed", false)));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
    EXPECT_EQ (label.getParentComponent(), &manager);
    EXPECT_EQ (manager.themed[GUI_COMPONENT_KIND_LABEL], 2);

    // A later request leaves what a page changed alone.
    label.setJustificationType (juce::Justification::centred);
    EXPECT_EQ (manager.getLabel ("Target", "").getJustificationType().getFlags(), juce::Justification::centred);
}

TEST (GuiComponentManager, ValueLabelsTakeTheGivenOrTheMeasuredWidth)
{
    CountingManager manager;

    manager.getLabel ("dB", "").setBounds (10, 20, 5, 22);
    const auto fixed = manager.getValueLabel ("dB", "", 40);
    EXPECT_EQ (fixed.width, 40.0f);
    EXPECT_EQ (manager.getLabel ("dB", "").getBounds(), juce::Rectangle<int> (10, 20, 40, 22));

    EXPECT_EQ (manager.getValueLabel ("dB", "", -7).width, 0.0f);

    const auto measured = manager.getValueLabel ("-23.0 LUFS", "", 0);
    auto& label = manager.getLabel ("-23.0 LUFS", "");
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (label.getFont(), label.getText(), 0.0f, 0.0f);
    const int expected = static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + 4;
    EXPECT_GT (expected, 4);
    EXPECT_EQ (measured.width, static_cast<float> (expected));
    EXPECT_EQ (label.getWidth(), expected);
    EXPECT_EQ (measured.associatedComponent, &label);
}

TEST (GuiComponentManager, GroupsBesideACaptionedNeighbourDrawADivider)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> left, right;
        const char* leftCaption;
        const char* rightCaption;
        bool divider;
    };

    const Case cases[] = {
        { "touching", { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, "L", "R", true },
        { "12 px apart", { 0, 0, 100, 50 }, { 112, 0, 100, 50 }, "L", "R", true },
        { "13 px apart", { 0, 0, 100, 50 }, { 113, 0, 100, 50 }, "L", "R", false },
        { "overlapping", { 0, 0, 100, 50 }, { 99, 0, 100, 50 }, "L", "R", false },
        { "empty caption of its own", { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, "L", "", false },
        { "empty caption of the neighbour", { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, "", "R", false },
        { "half the smaller height overlapping", { 0, 0, 100, 50 }, { 100, 25, 100, 50 }, "L", "R", false },
        { "more than half overlapping", { 0, 0, 100, 50 }, { 100, 24, 100, 50 }, "L", "R", true },
    };

    for (const auto& c : cases)
    {
        CountingManager manager;
        auto& left = manager.findOrCreateGroup (c.leftCaption, "left");
        auto& right = manager.findOrCreateGroup (c.rightCaption, "right");
        left.setBounds (c.left);
        right.setBounds (c.right);

        manager.layoutGroups();
        EXPECT_EQ (static_cast<bool> (right.getProperties().getWithDefault ("groupDivider", false)), c.divider) << c.what;
        EXPECT_FALSE (static_cast<bool> (left.getProperties().getWithDefault ("groupDivider", false))) << c.what;

        // A neighbour that is hidden no longer counts.
        left.setVisible (false);
        manager.layoutGroups();
        EXPECT_FALSE (static_cast<bool> (right.getProperties().getWithDefault ("groupDivider", false))) << c.what;
    }
}
