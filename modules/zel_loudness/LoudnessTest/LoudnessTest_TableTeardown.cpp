/*
 * Destroys update tables while one of their cells holds accessibility focus, first by replacing
 * the table and then by deleting its tab. The test shows the table in a desktop window, focuses
 * the download cell of the second row, rebuilds the table and focuses the new cell. The count
 * checks only that both cells had focus, without which the teardowns would prove nothing.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestMessageThread.h"

#include "gui/pages/LoudnessGuiTab.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/PluginProductInfo.h"
#include "update/LoudnessUpdateConfig.h"

#include <memory>

// A settings tab whose update table has two rows of one column, the tab's own download column,
// and paints nothing: each row holds only the tab's own download button.
class LoudnessTest::AccessibilityTable : public LoudnessGuiTab
{
public:
    explicit AccessibilityTable (LoudnessAudioProcessor& processor) : LoudnessGuiTab (processor)
    {
        const UpdateRow row { updateProductName, PluginProductInfo::version(), LoudnessUpdateConfig::standard().webSite };
        setUpdateRows ({ row, row });
        rebuildTable();
    }

    ~AccessibilityTable() override = default;

    int getNumRows() override { return 2; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}

    // The table before goes, with whatever focus its cells hold.
    void rebuildTable()
    {
        auto& table = replaceUpdateTable();
        // A maximum width of -1 sets no limit, and 31 is the sum of the header's default column
        // flags.
        table.getHeader().addColumn ("Download", updateDownloadColumn, 240, 30, -1, 31);
        table.setBounds (0, 0, 300, 140);
        table.setVisible (true);
        table.updateContent();
    }
};

void LoudnessTest::runTableAccessibilityTeardownTest()
{
    int focusedTables = 0;

    onMessageThread ([&]
                     {
                         auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
                         auto parent = std::make_unique<juce::Component>();
                         parent->setSize (300, 140);
                         // A component gets an accessibility handler only inside a window with a
                         // native peer; without one the handler below would be null and the loop
                         // would end with no focus counted.
                         parent->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                                                   | juce::ComponentPeer::windowIgnoresKeyPresses,
                                               nullptr);
                         auto tab = std::make_unique<AccessibilityTable> (*processor);

                         // Runs twice: pass 2 ends by rebuilding the table under focus, pass 1
                         // leaves with the focus still held.
                         for (int pass = 2;;)
                         {
                             // Fetched anew in each pass, because rebuildTable replaces the table
                             // the earlier reference named.
                             auto& table = *tab->getUpdateTable();
                             parent->addAndMakeVisible (table);
                             table.toFront (false);

                             for (auto* child : table.getHeader().getChildren())
                                 child->getAccessibilityHandler();

                             auto* cell = table.getCellComponent (LoudnessGuiTab::updateDownloadColumn, 1);
                             if (cell == nullptr)
                                 break;
                             auto* handler = cell->getAccessibilityHandler();
                             if (handler == nullptr)
                                 break;

                             handler->grabFocus();
                             if (handler->hasFocus (false))
                                 ++focusedTables;

                             if (pass == 1)
                                 break;
                             pass = 1;
                             tab->rebuildTable();
                         }

                         // The tab goes first, while the window still exists and the processor it
                         // was built on is alive.
                         tab.reset();
                         parent.reset();
                         processor.reset();
                     });

    LOUDNESS_TEST_EXPECT (focusedTables == 2);
}
