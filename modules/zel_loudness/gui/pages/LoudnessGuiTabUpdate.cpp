/*
 * Builds the Update page and serves as the model of its table of products. One vector of rows is
 * the shared state: a check replaces it, a click on a header sorts it in place, and the table's
 * callbacks read it by row number. updateCellText supplies the same text for painting, sorting and
 * measuring. The table is made anew with each build of the page, while the rows survive because
 * the tab holds them. Code that changes the vector has to tell the table through updateContent.
 */
#include "gui/pages/LoudnessGuiTab.h"

#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "processor/PluginProductInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
struct UpdateColumn
{
    // Passed back by the table in its callbacks and matched by the cases of updateCellText. JUCE
    // reserves 0 for no column, so the ids start at 1.
    int id;
    const char* header;
    int width;
};

constexpr UpdateColumn updateColumns[] {
    { 1, "Product", 240 },
    { 2, "Current Version", 215 },
    { 3, "Latest Version", 215 },
    { 4, "Download", 290 },
};

constexpr int minimumColumnWidth = 50;
constexpr float cellFontHeight = 13.0f;
} // namespace

LoudnessGuiTab::UpdateTable::~UpdateTable()
{
    // The model is the tab, held as a raw pointer; letting go of it here keeps the base classes
    // from calling it while they are torn down.
    setModel (nullptr);
}

juce::String LoudnessGuiTab::updateCellText (const UpdateRow& row, int columnId)
{
    switch (columnId)
    {
        case 1: return row.name;
        // The running version is known for the row named updateProductName alone; a row with
        // another name shows a dash.
        case 2: return row.name == updateProductName ? juce::String (PluginProductInfo::version()) : juce::String ("-");
        case 3: return row.version;
        case 4: return row.download;
        default: return {};
    }
}

void LoudnessGuiTab::setUpdateRows (std::vector<UpdateRow> newRows)
{
    updateRows = std::move (newRows);
    // JUCE needs this after a change of the row count. Without a table nothing is lost, as the
    // next one reads the rows from the tab.
    if (updateTable != nullptr)
        updateTable->updateContent();
}

void LoudnessGuiTab::checkForUpdates()
{
    if (editor == nullptr)
        return;

    // The progress window's modal loop keeps dispatching events, and a host may delete the editor
    // (and this tab) meanwhile: the checker lives inside this call either way, and only a tab
    // that is still there takes its rows.
    juce::Component::SafePointer<LoudnessGuiTab> self (this);
    auto checked = LoudnessUpdateChecker::checkForUpdates (*editor, updateCheckOptions);

    if (self != nullptr)
        setUpdateRows (std::move (checked));
}

//==================================================================================================
void LoudnessGuiTab::updatePageUpdate()
{
    layoutCode = layoutUpdate;
    layoutContentPage ("Update", &LoudnessGuiTab::getRowsUpdate);
}

// A fresh table starts without columns, so getRowsUpdate can add all four on each build without a
// duplicate id. The swap puts the new table in place before the old one dies, so updateTable does
// not point to a table being destroyed here. References from an earlier call are dead afterwards.
LoudnessGuiTab::UpdateTable& LoudnessGuiTab::replaceUpdateTable()
{
    auto table = std::make_unique<UpdateTable>();
    std::swap (table, updateTable);
    table.reset();

    updateTable->setModel (this);
    return *updateTable;
}

juce::FlexBox& LoudnessGuiTab::getRowsUpdate()
{
    auto& shown = replaceUpdateTable();
    shown.setOutlineThickness (1);
    if (lookAndFeelManager != nullptr)
    {
        const auto output = lookAndFeelManager->colourFor (3);
        shown.setColour (juce::ListBox::outlineColourId, output);
        shown.setColour (juce::ListBox::textColourId, output);
        shown.setColour (juce::ListBox::backgroundColourId, lookAndFeelManager->colourFor (1).withAlpha (0.6f));
    }
    addAndMakeVisible (shown);

    for (const auto& column : updateColumns)
        shown.getHeader().addColumn (column.header, column.id, column.width, minimumColumnWidth, -1);

    const auto& margin = margins[0];
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowUpdateLogo()).withHeight (125.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowUpdateButtons()).withHeight (26.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    // The other items take 213 pixels plus margins (125 + 26 + 22 and five gaps of 8), and the
    // table gets the height that is left.
    column.items.add (juce::FlexItem (shown).withFlex (1.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    column.items.add (juce::FlexItem (getRowWebLinks()).withHeight (22.0f).withMargin (margin));
    column.items.add (juce::FlexItem().withHeight (8.0f).withMargin (margin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowUpdateLogo()
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withFlex (1.0f));
    if (logoImage != nullptr)
        row.items.add (juce::FlexItem (*logoImage).withWidth (125.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowUpdateButtons()
{
    auto& button = findOrCreateButton (checkForUpdatesText, "");
    button.onClick = [this] { checkForUpdates(); };

    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (button).withWidth (180.0f));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

//==================================================================================================
// The table's model

int LoudnessGuiTab::getNumRows()
{
    return static_cast<int> (updateRows.size());
}

bool LoudnessGuiTab::holdsUpdateRow (int rowNumber) const noexcept
{
    // Not getNumRows: a model that counts more rows than the tab holds gets no cell beyond them.
    return rowNumber >= 0 && static_cast<size_t> (rowNumber) < updateRows.size();
}

void LoudnessGuiTab::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (lookAndFeelManager == nullptr)
        return;

    const auto normal = lookAndFeelManager->colourFor (1);
    const auto output = lookAndFeelManager->colourFor (3);

    // An even row that is not selected paints nothing and lets the table's translucent background
    // show; an odd one gets the normal colour shifted a tenth towards output.
    if (rowIsSelected)
        g.fillAll (output);
    else if (rowNumber % 2 != 0)
        g.fillAll (normal.interpolatedWith (output, 0.1f));
}

void LoudnessGuiTab::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    if (lookAndFeelManager == nullptr || ! holdsUpdateRow (rowNumber))
        return;

    const auto normal = lookAndFeelManager->colourFor (1);
    const auto output = lookAndFeelManager->colourFor (3);
    const auto text = updateCellText (updateRows[static_cast<size_t> (rowNumber)], columnId);

    if (text.isNotEmpty())
    {
        g.setColour (rowIsSelected ? normal : output);
        g.setFont (lookAndFeelManager->getFontB (cellFontHeight));
        // Two pixels stay free on each side: a 215 pixel cell gives the text 211. The last
        // argument cuts longer text with an ellipsis.
        g.drawText (text, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
    }

    g.setColour (rowIsSelected ? output : normal.interpolatedWith (output, 0.1f));
    g.fillRect (width - 1, 0, 1, height);
}

// JUCE hands over ownership of existing: the method must return it for reuse, or delete it and
// return another component or null. Scrolling can pass in a button that served another row, which
// is why text, address and colour are set on each call.
juce::Component* LoudnessGuiTab::refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                                         juce::Component* existing)
{
    if (columnId != updateDownloadColumn || ! holdsUpdateRow (rowNumber))
    {
        delete existing;
        return nullptr;
    }

    const auto& link = updateRows[static_cast<size_t> (rowNumber)].download;
    auto* button = dynamic_cast<PluginLinkButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        button = new PluginLinkButton();
        button->setFont (getLabelFont().withHeight (cellFontHeight).withStyle (juce::Font::underlined), false,
                         juce::Justification::centredLeft);
    }

    button->setButtonText (link);
    button->setAddress (link);

    if (lookAndFeelManager != nullptr)
        LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *button, isRowSelected ? 1 : 3);

    return button;
}

void LoudnessGuiTab::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // 0 means that no column is sorted; the rows keep their present order.
    if (newSortColumnId == 0)
        return;

    std::sort (updateRows.begin(), updateRows.end(),
               [newSortColumnId, isForwards] (const UpdateRow& a, const UpdateRow& b)
               {
                   // Natural order compares runs of digits as numbers, so "1.9.0" comes before
                   // "1.10.0"; the false ignores case.
                   const int order = updateCellText (a, newSortColumnId).compareNatural (updateCellText (b, newSortColumnId), false);
                   // Equal texts give false in both directions, as std::sort requires; their order
                   // among themselves is not fixed.
                   return isForwards ? order < 0 : order > 0;
               });

    if (updateTable != nullptr)
    {
        // The row count is unchanged, but the link buttons have to be refreshed for their new rows
        // and the painted cells drawn again.
        updateTable->updateContent();
        updateTable->repaint();
    }
}

int LoudnessGuiTab::getColumnAutoSizeWidth (int columnId)
{
    const auto font = lookAndFeelManager != nullptr ? lookAndFeelManager->getFontB (cellFontHeight) : juce::Font (cellFontHeight);
    int widest = minimumColumnWidth;

    for (const auto& row : updateRows)
        if (const auto text = updateCellText (row, columnId); text.isNotEmpty())
            widest = std::max (widest, static_cast<int> (std::ceil (font.getStringWidthFloat (text))));

    // The 8 pixels add room around the text. A widest text of 120.3 pixels gives 121 + 8 = 129;
    // with no text the result is 50 + 8 = 58.
    return widest + 8;
}
