/*
 * Runs the stand-alone window around one processor: an inner content component owns the editor and
 * an optional muted-input notice, and the window owns the holder that owns the processor. Size
 * flows both ways: an editor that resizes itself makes the content and then the window follow,
 * while a dragged window edge passes through the editor's constrainer before the content sizes the
 * editor. Teardown has a fixed order, with playback stopped, the content and its editor destroyed,
 * and then the processor deleted; re-creation builds them up again in reverse. Menu choices for
 * state files pass through one asynchronous chooser, which checks for a processor again when it
 * answers.
 */
#include "standalone/PluginStandaloneFilterWindow.h"

#include "util/PluginAudioDeviceAccess.h"
#include "standalone/PluginStateFile.h"

namespace
{
// Default for a missing "windowX" or "windowY"; a coordinate equal to it counts as no remembered
// position.
constexpr int rememberedPositionAbsent = -100;

// The framework's notice above the editor while the input is muted against a feedback loop.
class MutedInputNotice : public juce::Component
{
public:
    // The content's layout, its size and the window border calculation all use this height, so
    // they agree on how far the editor is pushed down.
    static constexpr int height = 30;

    explicit MutedInputNotice (std::function<void()> showSettings)
    {
        // Opaque promises that paint covers every pixel: at height 30 it fills the bottom row as a
        // darker line and the other 29 rows as background.
        setOpaque (true);
        text.setColour (juce::Label::textColourId, juce::Colours::black);
        settingsButton.onClick = std::move (showSettings);
        addAndMakeVisible (text);
        addAndMakeVisible (settingsButton);
    }

    void paint (juce::Graphics& g) override
    {
        auto area = getLocalBounds();
        g.setColour (juce::Colours::darkgoldenrod);
        g.fillRect (area.removeFromBottom (1));
        g.setColour (juce::Colours::lightgoldenrodyellow);
        g.fillRect (area);
    }

    void resized() override
    {
        // For a 600 by 30 notice this leaves 590 by 20; the button takes the right 70 and the text
        // the remaining 520.
        auto area = getLocalBounds().reduced (5);
        settingsButton.setBounds (area.removeFromRight (70));
        text.setBounds (area);
    }

private:
    juce::Label text { "notification", "Audio input is muted to avoid feedback loop" };
    juce::TextButton settingsButton { "Settings..." };
};
} // namespace

//==================================================================================================
// The processor's editor (a generic one when it has none) and the notice above it; sized to hold
// the editor, and the editor sized to fill it when the window is resized.
class PluginStandaloneFilterWindow::Content : public juce::Component,
                                              private juce::Value::Listener,
                                              private juce::ComponentListener
{
public:
    explicit Content (PluginStandaloneFilterWindow& ownerWindow)
        : owner (ownerWindow),
          holder (*ownerWindow.pluginHolder),
          notice ([this] { holder.showAudioSettingsDialog(); })
    {
        auto& processor = *holder.processor;
        // This component owns the editor either way. The result can still be null if the processor
        // creates none, hence the null checks below.
        editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                            : new juce::GenericAudioProcessorEditor (processor));
        // Sharing the holder's value, rather than copying it, lets a change made in the settings
        // dialog arrive in valueChanged.
        inputMuted.referTo (holder.getMuteInputValue());

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            // The editor normally got its size in its own constructor, before the listener was
            // added, so the handler is called by hand to give the content its first size.
            componentMovedOrResized (*editor, false, true);
            addAndMakeVisible (editor.get());
        }

        addChildComponent (notice);

        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            // The listener reports later changes only, so the current value is read separately.
            // Without a feedback risk neither happens and the notice stays hidden, even when the
            // input is muted.
            inputMuted.addListener (this);
            showsNotice = inputMuted.getValue();
        }

        inputMutedChanged (showsNotice);
    }

    ~Content() override
    {
        if (editor == nullptr)
            return;

        // Unhooked first, so the editor's removal cannot call back into a content that is being
        // destroyed.
        editor->removeComponentListener (this);
        // The processor must forget its active editor before that editor is deleted; the
        // framework's editor destructor asserts this. It also means the processor must still exist
        // here.
        holder.processor->editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    void resized() override
    {
        auto area = getLocalBounds();

        if (showsNotice)
            notice.setBounds (area.removeFromTop (MutedInputNotice::height));

        if (editor == nullptr)
            return;

        // A component's transform is applied after its position, so the wanted place is mapped
        // back through the inverse. With a scale of 2 and the notice showing, (0, 30) becomes (0,
        // 15), which is drawn at 30 again.
        const auto position = area.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());

        // While the editor's own resize is being followed it is only moved, as sizing it would
        // fight the size it just chose. Otherwise the free area is converted to the editor's
        // coordinates: 800 by 600 at a scale of 2 asks for 400 by 300. If its constrainer grants
        // another size, componentMovedOrResized adapts the content.
        if (followingEditor)
            editor->setTopLeftPosition (position.roundToInt());
        else
            editor->setBoundsConstrained (editor->getLocalArea (this, area.toFloat()).withPosition (position).toNearestInt());
    }

    // Null without an editor or when the editor has no constrainer; the window then falls back to
    // the ordinary bounds check.
    juce::ComponentBoundsConstrainer* getEditorConstrainer() const
    {
        return editor != nullptr ? editor->getConstrainer() : nullptr;
    }

    // What lies between the window's bounds and the editor's: frame, title bar and notice.
    juce::BorderSize<int> computeBorder() const
    {
        // Stays zero while the window has no peer or the peer cannot report its frame. With no
        // frame, a content border of 27 at the top and the notice showing, the top border is 27 +
        // 30 = 57.
        juce::BorderSize<int> frame;
        if (auto* peer = owner.getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;

        return frame.addedTo (owner.getContentComponentBorder())
            .addedTo (juce::BorderSize<int> { showsNotice ? MutedInputNotice::height : 0, 0, 0, 0 });
    }

private:
    // Shared by the constructor and the value listener. The flag is set before the fit, because
    // both the new size and the layout it triggers depend on it: a 600 by 400 editor gives 600 by
    // 430 with the notice and 600 by 400 without.
    void inputMutedChanged (bool muted)
    {
        showsNotice = muted;
        notice.setVisible (showsNotice);
        fitToEditor();
    }

    void valueChanged (juce::Value& value) override { inputMutedChanged (value.getValue()); }

    // The editor sized itself: the content follows it without sizing it again.
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // Restores the former value on leaving, so the nested call caused by moving the editor in
        // resized does not clear the flag early. The recursion ends because setting an unchanged
        // size triggers no new layout.
        const juce::ScopedValueSetter<bool> following (followingEditor, true);
        fitToEditor();
    }

    // The editor's area, with the notice above it when it shows.
    void fitToEditor()
    {
        if (editor == nullptr)
            return;

        // Measured in the content's coordinates, so the editor's transform counts: 400 by 300 at a
        // scale of 2 needs 800 by 600, or 800 by 630 with the notice.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight() + (showsNotice ? MutedInputNotice::height : 0));
    }

    PluginStandaloneFilterWindow& owner;
    PluginStandalonePluginHolder& holder;
    MutedInputNotice notice;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;
    // Must change together with a new fit, as in inputMutedChanged; otherwise the content's height
    // and its layout differ by the notice's height.
    bool showsNotice = false;
    bool followingEditor = false;

    JUCE_DECLARE_NON_COPYABLE (Content)
};

// Translates window bounds into editor bounds, lets the editor's constrainer decide, and
// translates back, so limits set for the editor hold without counting the frame, title bar or
// notice.
void PluginStandaloneFilterWindow::EditorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                   const juce::Rectangle<int>& previous,
                                                                   const juce::Rectangle<int>& limits,
                                                                   bool stretchingTop, bool stretchingLeft,
                                                                   bool stretchingBottom, bool stretchingRight)
{
    // There is no content before the first updateContent and after detachProcessor, yet the window
    // can still be resized then.
    auto* editorConstrainer = content != nullptr ? content->getEditorConstrainer() : nullptr;

    if (editorConstrainer == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                       stretchingBottom, stretchingRight);
        return;
    }

    const auto border = content->computeBorder();
    const auto requested = bounds;

    // With a top border of 57, a requested 600 by 457 window is checked as a 600 by 400 editor. If
    // the constrainer insists on a height of 450, the window becomes 600 by 507.
    border.subtractFrom (bounds);
    editorConstrainer->checkBounds (bounds, border.subtractedFrom (previous), limits, stretchingTop, stretchingLeft,
                                    stretchingBottom, stretchingRight);
    border.addTo (bounds);
    // Only the size is taken from the editor's constrainer. With no edge being dragged, as in
    // setBoundsConstrained, the requested position therefore stands.
    bounds = bounds.withPosition (requested.getPosition());

    // The edge that is not dragged stays where it was.
    if (stretchingTop && ! stretchingBottom)
        bounds = bounds.withBottomY (previous.getBottom());
    if (! stretchingTop && stretchingBottom)
        bounds = bounds.withY (previous.getY());
    // If the left edge is dragged on a window spanning 100 to 700 and a width of 500 is granted,
    // the window spans 200 to 700, so the right edge does not creep.
    if (stretchingLeft && ! stretchingRight)
        bounds = bounds.withRightX (previous.getRight());
    if (! stretchingLeft && stretchingRight)
        bounds = bounds.withX (previous.getX());
}

//==================================================================================================
PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                            std::unique_ptr<PluginStandalonePluginHolder> holder,
                                                            std::function<void()> closeRequested,
                                                            std::function<void()> resetRequested)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder)),
      onCloseRequested (std::move (closeRequested)),
      onResetRequested (std::move (resetRequested))
{
    // A holder with a live processor is a precondition: building the content below dereferences
    // both.
    jassert (pluginHolder != nullptr);

    setConstrainer (&editorConstrainer);
    // The false puts the buttons on the right on every platform, which keeps the left end of the
    // title bar free for the options button.
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    // Called on Component by name because a resizable window's own version warns against adding
    // children beside the content component.
    Component::addAndMakeVisible (themedOptionsButton);
    themedOptionsButton.setTriggeredOnMouseDown (true);
    themedOptionsButton.onClick = [this] { showOptionsMenu(); };

    // The content comes first, as it gives the window the width and height that the placement then
    // uses.
    updateContent();
    placeAtRememberedPosition();

    // Null when the content made a generic editor, which the processor does not register as its
    // active one.
    if (auto* editor = pluginHolder->processor->getActiveEditor())
        setResizable (editor->isResizable(), false);

    placeOptionsButton();

    // The audio file's playback warning reads the device and offers its settings from here.
    PluginAudioDeviceAccess::install (
        { [this] { return pluginHolder->deviceManager.getCurrentAudioDevice() != nullptr; },
          [this] { pluginHolder->showAudioSettingsDialog(); } });
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    // The installed functions capture this window, so they are withdrawn before the holder they
    // read is gone.
    PluginAudioDeviceAccess::remove();

    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }

    // The holder deletes the processor.
    detachProcessor();
    // Released only now that the content, which refers to the holder and its processor, has been
    // destroyed.
    pluginHolder = nullptr;
}

// Needs a processor in the holder. The window takes ownership of the content and resizes to fit
// it, while the constrainer keeps a plain pointer that has to be renewed with each new content.
void PluginStandaloneFilterWindow::updateContent()
{
    auto* content = new Content (*this);
    editorConstrainer.content = content;
    setContentOwned (content, true);
}

// Where the window was left, kept on the screen that holds it; otherwise centred on the primary
// display.
void PluginStandaloneFilterWindow::placeAtRememberedPosition()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (auto* settings = pluginHolder->settings.get())
    {
        const auto x = settings->getIntValue ("windowX", rememberedPositionAbsent);
        const auto y = settings->getIntValue ("windowY", rememberedPositionAbsent);

        if (x != rememberedPositionAbsent && y != rememberedPositionAbsent)
        {
            const auto screen = displays.getDisplayForRect ({ x, y, width, height })->userArea;
            // On a screen from 0 to 1920, an 800 wide window remembered at 1500 moves to 1120. For
            // one 2000 wide the upper limit would be -80; jmax raises it to 0, so the limits never
            // cross and the left edge stays on screen.
            setBoundsConstrained ({ juce::jlimit (screen.getX(), juce::jmax (screen.getX(), screen.getRight() - width), x),
                                    juce::jlimit (screen.getY(), juce::jmax (screen.getY(), screen.getBottom() - height), y),
                                    width, height });
            return;
        }
    }

    const auto area = displays.getPrimaryDisplay()->userArea;
    setBoundsConstrained ({ area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height });
}

// The player lets go of the processor first, and the editor goes before its processor.
void PluginStandaloneFilterWindow::detachProcessor()
{
    pluginHolder->stopPlaying();
    // Destroys the content, whose destructor still calls the processor, so the holder must not
    // have deleted it yet.
    clearContentComponent();
    // The constrainer does not own the content and would otherwise keep a dangling pointer for the
    // next resize.
    editorConstrainer.content = nullptr;
}

// Leaves the window open but empty; recreateProcessor can fill it again.
void PluginStandaloneFilterWindow::releaseProcessor()
{
    detachProcessor();
    pluginHolder->deletePlugin();
}

void PluginStandaloneFilterWindow::recreateProcessor()
{
    // A processor still there goes first: the player must never play one the holder replaced.
    if (pluginHolder->processor != nullptr)
        releaseProcessor();

    if (auto* settings = pluginHolder->settings.get())
        settings->removeValue ("filterState");

    // A pending state is applied inside createPlugin, so the editor is built on a processor that
    // already has it, and playback starts last.
    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void PluginStandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    placeOptionsButton();
}

void PluginStandaloneFilterWindow::placeOptionsButton()
{
    // The button sits 6 below the top and ends 2 above the title bar's lower edge: a bar of 26
    // gives a height of 18.
    themedOptionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (onCloseRequested != nullptr)
        onCloseRequested();
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to defaults..."));

    // Blocks until the menu closes. Dismissing it returns 0, which matches no item and is ignored.
    handleOptionsMenuResult (menu.showMenu (juce::PopupMenu::Options().withTargetComponent (&themedOptionsButton)));
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int item)
{
    switch (item)
    {
        case audioSettingsItem: pluginHolder->showAudioSettingsDialog(); break;
        case saveStateItem: askUserToSaveState(); break;
        case loadStateItem: askUserToLoadState(); break;
        case resetItem:
            if (onResetRequested != nullptr)
                onResetRequested();
            break;
        default: break;
    }
}

// The framework's holder writes over whatever stands at the chosen path and hands the processor
// whatever the file holds, however large; these go through the state-file checks instead.
void PluginStandaloneFilterWindow::askUserToSaveState()
{
    chooseStateFile (TRANS ("Save current state"),
                     juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting,
                     [] (juce::AudioProcessor& processor, const juce::File& file)
                     {
                         const auto saved = PluginStateFile::saveProcessorState (processor, file);
                         if (saved.failed())
                             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                     TRANS ("Error whilst saving"), saved.getErrorMessage());
                     });
}

void PluginStandaloneFilterWindow::askUserToLoadState()
{
    chooseStateFile (TRANS ("Load a saved state"),
                     juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                     [] (juce::AudioProcessor& processor, const juce::File& file)
                     {
                         const auto loaded = PluginStateFile::loadProcessorState (processor, file);
                         if (loaded.failed())
                             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                     TRANS ("Error whilst loading"), loaded.getErrorMessage());
                     });
}

void PluginStandaloneFilterWindow::chooseStateFile (const juce::String& title, int chooserFlags,
                                                    std::function<void (juce::AudioProcessor&, const juce::File&)> use)
{
    // Kept as a member because the dialog outlives this call; opening another one replaces the
    // previous chooser.
    stateFileChooser = std::make_unique<juce::FileChooser> (title, pluginHolder->getLastFile(), juce::String());
    stateFileChooser->launchAsync (chooserFlags,
                                   [this, use = std::move (use)] (const juce::FileChooser& chooser)
                                   {
                                       // An empty file means the dialog was cancelled. The
                                       // processor is checked now, not at launch, since it may
                                       // have been released while the dialog was open.
                                       if (chooser.getResult() == juce::File() || pluginHolder->processor == nullptr)
                                           return;

                                       // Remembered before the file is used, so the next dialog
                                       // starts there even if saving or loading fails.
                                       pluginHolder->setLastFile (chooser);
                                       use (*pluginHolder->processor, chooser.getResult());
                                   });
}
