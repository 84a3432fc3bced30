/*
 * Holds what a theme shares between its components: look-and-feels by key, four colours, fonts and
 * texture pictures. Colour parameters become base colours, from which the effective colours are
 * computed; the look-and-feels then take these over at once on the message thread, or through a
 * flag that a poll on that thread picks up. Pictures sit in slots as one master image plus a copy
 * for each OpenGL context, matched by version number, under one mutex; fonts have another. Context
 * copies must be made and released on the thread where their context is current.
 */
#include "gui/PluginLookAndFeelManager.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginPictureFile.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "ZelThemeResources.h"

#include <juce_opengl/juce_opengl.h>

namespace
{
// The colour parameters form one run, three to a role in the order red, green, blue, so role 2
// starts at the first index plus 6. Reading and writing both count on this order.
constexpr int firstColourParameter = PLUGIN_PARAM_FLOAT_SOURCE_R;
constexpr int lastColourParameter = PLUGIN_PARAM_FLOAT_OUTPUT_B;
constexpr int reapplyIntervalMs = 30;

std::atomic<PluginLookAndFeelManager*> sharedManager { nullptr };

bool isSlot (int slot) noexcept
{
    return juce::isPositiveAndBelow (slot, PluginLookAndFeelManager::imageSlotCount);
}

int validKey (int key) noexcept
{
    // A key out of range becomes 1, so the result can index the look-and-feel array without
    // another check.
    return juce::isPositiveAndBelow (key, PluginLookAndFeelManager::lookAndFeelCount) ? key : 1;
}

int roleSlot (int role) noexcept
{
    // Roles other than 0, 2 and 3 fall back to 1, so 7 or -1 gives the colour of role 1 and no
    // read goes outside the array.
    return role == 0 || role == 2 || role == 3 ? role : 1;
}

const void* currentContext() noexcept
{
    // The pointer serves only as a map key and as a sign that a context is current; it is null on
    // a thread without one.
    return juce::OpenGLContext::getCurrentContext();
}

// The dark scheme: every role takes the source hue with its own saturation and lightness.
struct DarkRole
{
    float saturation, lightness;
};

// Indexed by role. Role 1 has a lightness of 0.105, well under the 0.5 that
// computeEffectiveColours tests for.
constexpr std::array<DarkRole, 4> darkRoles { { { 0.68720376f, 0.54f },
                                               { 0.01748276f, 0.105f },
                                               { 0.21290323f, 0.64f },
                                               { 0.10810811f, 0.68f } } };

float hslLightness (juce::Colour c) noexcept
{
    // Half the sum of the largest and smallest channel, scaled to 0..1: 40, 60, 200 gives 240 / 2
    // / 255, about 0.47.
    const int largest = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const int smallest = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return static_cast<float> (largest + smallest) / 2.0f / 255.0f;
}

// The picture a theme names, or a null image, with a line in the log, when the file gives none.
juce::Image decodeTextureFile (const juce::String& fileName)
{
    // An empty name means that no file was chosen, so it gives a null image without a line in the
    // log.
    if (fileName.isEmpty())
        return {};

    juce::String problem;
    auto picture = PluginPictureFile::load (juce::File (fileName),
                                            static_cast<std::size_t> (PluginLookAndFeelManager::maxTextureFileBytes), problem);
    if (! picture.isValid())
        juce::Logger::writeToLog ("Texture file " + fileName + " " + problem + "; the built-in texture is shown instead");

    return picture;
}

// The picture of a slot drawn into image: the file stretched to the whole image, else the
// embedded JPEG at the origin, unscaled.
void drawPicture (juce::Image& image, const juce::Image& fromFile, const void* data, int size)
{
    juce::Graphics g (image);

    if (fromFile.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (fromFile, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }

    // With neither a file nor embedded data the image keeps the content it came with.
    if (data != nullptr && size > 0)
        g.drawImageAt (juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)), 0, 0);
}
} // namespace

//==================================================================================================
PluginLookAndFeelManager::PluginLookAndFeelManager() = default;

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    // The poll goes first, since its callback uses this object and the look-and-feels destroyed
    // below.
    reapplyCheck.reset();

    // JUCE keeps only a pointer to its default look-and-feel, so one of ours must be taken out of
    // that place before it is destroyed.
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    for (const auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr && &defaultLookAndFeel == lookAndFeel.get())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel.reset();

    withdrawShared (this);
}

//==================================================================================================
// Colours

bool PluginLookAndFeelManager::onMessageThread() noexcept
{
    // Asks for the manager without creating one; when there is none, the answer is false and
    // callers leave the work to the poll.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

void PluginLookAndFeelManager::storeBaseColours (const PluginParams& params) noexcept
{
    for (size_t role = 0; role < baseColours.size(); ++role)
    {
        // Parameter values are on a 0 to 255 scale and lose their fraction, so 127.9 becomes 127.
        // Each colour is stored as one packed value, so a reader on another thread does not meet a
        // half-written colour.
        const int first = firstColourParameter + 3 * static_cast<int> (role);
        const auto channel = [&] (int offset)
        { return static_cast<juce::uint8> (static_cast<int> (params.getFloat (first + offset))); };
        baseColours[role] = juce::Colour (channel (0), channel (1), channel (2)).getARGB();
    }
}

void PluginLookAndFeelManager::computeEffectiveColours (bool dark) noexcept
{
    const auto base = [this] (int role) { return juce::Colour (baseColours[static_cast<size_t> (role)].load()); };

    // The dark scheme replaces the colours only when the base colour of role 1 is light. With 230,
    // 230, 240 its lightness is about 0.92 and the scheme applies; with 40, 40, 50 it is about
    // 0.18 and the theme's own colours stay.
    if (! dark || hslLightness (base (1)) < 0.5f)
    {
        for (size_t role = 0; role < colours.size(); ++role)
            colours[role] = baseColours[role].load();
        return;
    }

    // One hue, that of role 0, runs through the whole scheme; the base colours of the other roles
    // contribute only their alpha.
    const float hue = base (0).getHue();

    for (size_t role = 0; role < colours.size(); ++role)
    {
        const auto& scheme = darkRoles[role];
        colours[role] = juce::Colour::fromHSL (hue, scheme.saturation, scheme.lightness,
                                               base (static_cast<int> (role)).getFloatAlpha())
                            .getARGB();
    }
}

void PluginLookAndFeelManager::reapplyLookAndFeels()
{
    // Cleared before the work, so that a change arriving during the pass sets it again and gets a
    // pass of its own. Clearing it afterwards could lose that change.
    reapplyPending = false;

    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->applyThemeColours();
}

void PluginLookAndFeelManager::loadColoursFromParams (const PluginParams& params)
{
    storeBaseColours (params);
    applyDarkMode (params.isDarkMode());
}

void PluginLookAndFeelManager::floatParameterChanged (const PluginParams& params, int index)
{
    // A change to a single channel rereads the colours of every role, because the dark scheme
    // derives them all from roles 0 and 1.
    if (index >= firstColourParameter && index <= lastColourParameter)
        loadColoursFromParams (params);
}

void PluginLookAndFeelManager::boolParameterChanged (int index, bool newValue)
{
    if (index == PLUGIN_PARAM_BOOL_PREFER_DARK)
        applyDarkMode (newValue);
}

void PluginLookAndFeelManager::applyDarkMode (bool dark)
{
    // The colours are computed at once on the calling thread, so colourFor gives new values even
    // before the look-and-feels have followed.
    computeEffectiveColours (dark);

    // Elsewhere the look-and-feels may be painting: the message thread re-colours them.
    if (onMessageThread())
        reapplyLookAndFeels();
    else
        reapplyPending = true;
}

void PluginLookAndFeelManager::syncColours (PluginParams& params)
{
    // Makes the colours now on show the new base and writes them to the parameters. If the dark
    // scheme was on, role 1 is now dark, so computeEffectiveColours passes the base through and
    // the result stays the same when the parameters are read back.
    std::array<juce::Colour, 4> shown;

    for (size_t role = 0; role < shown.size(); ++role)
    {
        shown[role] = juce::Colour (colours[role].load());
        baseColours[role] = shown[role].getARGB();
    }

    if (onMessageThread())
        reapplyLookAndFeels();
    else
        reapplyPending = true;

    // Each write makes the owner re-read the colours, so the values come from the copy above.
    writeColoursToParams (params, shown, false);
}

void PluginLookAndFeelManager::writeColoursToParams (PluginParams& params, std::array<juce::Colour, 4> toWrite,
                                                     bool internal)
{
    // The array is passed by value, so rereading caused by one of these writes cannot change the
    // colours still to be written.
    for (size_t role = 0; role < toWrite.size(); ++role)
    {
        const int first = firstColourParameter + 3 * static_cast<int> (role);
        params.setFloat (first, internal, static_cast<float> (toWrite[role].getRed()));
        params.setFloat (first + 1, internal, static_cast<float> (toWrite[role].getGreen()));
        params.setFloat (first + 2, internal, static_cast<float> (toWrite[role].getBlue()));
    }
}

juce::Colour PluginLookAndFeelManager::colourFor (int role) const noexcept
{
    return juce::Colour (colours[static_cast<size_t> (roleSlot (role))].load());
}

juce::Colour PluginLookAndFeelManager::baseColourFor (int role) const noexcept
{
    return juce::Colour (baseColours[static_cast<size_t> (roleSlot (role))].load());
}

juce::Colour PluginLookAndFeelManager::backgroundFor (juce::Colour normal) noexcept
{
    // A dark colour is used as it is; a lighter one moves half of the way to white, so a channel
    // of 200 becomes 227.
    return normal.getBrightness() < 0.5f ? normal : normal.brighter (1.0f);
}

juce::Colour PluginLookAndFeelManager::backgroundColour() const noexcept
{
    return backgroundFor (colourFor (1));
}

//==================================================================================================
// Look-and-feels and components

PluginLookAndFeel& PluginLookAndFeelManager::getLookAndFeel (int key)
{
    auto& slot = lookAndFeels[static_cast<size_t> (validKey (key))];

    // Made on first use and given its colours before it is stored. The manager owns it, so the
    // returned reference is good only while the manager lives.
    if (slot == nullptr)
    {
        auto created = std::make_unique<PluginLookAndFeel> (*this, validKey (key));
        created->applyThemeColours();
        slot = std::move (created);
    }

    // The poll can be registered only from the message thread. If the first call comes from
    // another thread, a later one on the message thread starts it, and a pending change waits
    // until then.
    if (! reapplyCheck.isActive() && onMessageThread())
        reapplyCheck = PluginMessageThreadPoller::Registration (reapplyIntervalMs, [this]
                                                                {
                                                                    if (reapplyPending.load())
                                                                        reapplyLookAndFeels();
                                                                });

    return *slot;
}

void PluginLookAndFeelManager::refreshLookAndFeel (int key)
{
    // A look-and-feel made just now already has the current colours, so only an existing one needs
    // them applied again.
    if (auto& slot = lookAndFeels[static_cast<size_t> (validKey (key))])
        slot->applyThemeColours();
    else
        getLookAndFeel (key);
}

void PluginLookAndFeelManager::applyLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int key,
                                                 int changeCounter)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();

    // The component may merely inherit this look-and-feel from its parent; it is then left
    // inheriting and its key is not recorded.
    if (&component->getLookAndFeel() == lookAndFeel)
    {
        // The counter tells whether the component has seen the latest colours. With 3 stored and 4
        // passed in, it is told that its colours changed; with equal values nothing happens.
        if (static_cast<int> (properties.getWithDefault ("lookAndFeelChangeCounter", 0)) != changeCounter)
        {
            properties.set ("lookAndFeelChangeCounter", changeCounter);
            component->colourChanged();
        }
    }
    else
    {
        // Set before the look-and-feel, because setLookAndFeel notifies the component at once and
        // its handlers may read these properties.
        properties.set ("lookAndFeelKey", key);
        properties.set ("lookAndFeelChangeCounter", changeCounter);
        component->setLookAndFeel (lookAndFeel);
    }

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        for (auto* child : component->getChildren())
            recolourTextEditors (child);
}

void PluginLookAndFeelManager::refreshComponent (juce::Component* component)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();
    // A component without a recorded key is treated as key 1, which is then written back to it.
    const int key = validKey (properties.getWithDefault ("lookAndFeelKey", 1));
    auto& lookAndFeel = getLookAndFeel (key);

    properties.set ("lookAndFeelKey", key);
    properties.set ("lookAndFeelChangeCounter", lookAndFeel.getChangeCounter());

    // Unlike applyLookAndFeel, this sends the change even when the counter already matches, so the
    // whole tree below is refreshed.
    if (&component->getLookAndFeel() == &lookAndFeel)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (&lookAndFeel);

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        for (auto* child : component->getChildren())
            recolourTextEditors (child);
}

void PluginLookAndFeelManager::recolourTextEditors (juce::Component* component)
{
    if (component == nullptr)
        return;

    // A text editor keeps a colour with the text already in it, so a new look-and-feel does not
    // recolour that text by itself.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);

    for (auto* child : component->getChildren())
        recolourTextEditors (child);
}

void PluginLookAndFeelManager::setLookAndFeel (juce::Component* component, juce::LookAndFeel* lookAndFeel)
{
    if (component != nullptr)
        component->setLookAndFeel (lookAndFeel);
}

void PluginLookAndFeelManager::moveToTheme (juce::Component& root)
{
    // A null source means that components of any other manager are taken over.
    moveTreeToTheme (root, nullptr);
}

void PluginLookAndFeelManager::moveWindowsToTheme (const PluginLookAndFeelManager& from)
{
    if (&from == this)
        return;

    // A window may leave the desktop or come back to it when its look-and-feel changes (one that
    // swaps its title bar makes its peer anew).
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.emplace_back (desktop.getComponent (i));
    for (auto& window : windows)
        if (window != nullptr)
            moveTreeToTheme (*window, &from);
}

void PluginLookAndFeelManager::moveTreeToTheme (juce::Component& root, const PluginLookAndFeelManager* from)
{
    // The look-and-feel found here may be inherited. The parent is moved first, so a child that
    // inherits already reports this manager and is left alone, while one with its own is moved
    // under the same key.
    if (auto* theme = dynamic_cast<PluginLookAndFeel*> (&root.getLookAndFeel());
        theme != nullptr && &theme->getManager() != this && (from == nullptr || &theme->getManager() == from))
    {
        const int key = theme->getKey();
        auto& next = getLookAndFeel (key);
        applyLookAndFeel (&root, &next, key, next.getChangeCounter());
    }

    // A component may rebuild its children when its look-and-feel changes (a combo box its label).
    std::vector<juce::Component::SafePointer<juce::Component>> children;
    // The list is taken after the change above, so that it holds the rebuilt children; the safe
    // pointers turn null for one deleted while a sibling is being moved.
    for (auto* child : root.getChildren())
        children.emplace_back (child);
    for (auto& child : children)
        if (child != nullptr)
            moveTreeToTheme (*child, from);
}

//==================================================================================================
// Fonts

juce::Font PluginLookAndFeelManager::cachedFont (FontCache& cache, float height, juce::Font (*factory) (float))
{
    // Heights are told apart in whole hundredths: 12.504 and 12.506 both give 1250 and share the
    // font made for whichever came first.
    const int key = static_cast<int> (height * 100.0f);
    const std::lock_guard lock (fontMutex);
    auto& font = cache[key];

    // Made under the lock, so two threads asking for the same height do not both build it. The
    // caller gets its own Font object and can change that without touching the cached one.
    if (font == nullptr)
        font = std::make_shared<juce::Font> (factory (height));

    return *font;
}

juce::Font PluginLookAndFeelManager::getFontA (float height)
{
    return cachedFont (textFonts, height, &PluginLookAndFeel::createTextFont);
}

juce::Font PluginLookAndFeelManager::getFontB (float height)
{
    return cachedFont (fancyFonts, height, &PluginLookAndFeel::createFancyFont);
}

juce::Font PluginLookAndFeelManager::getBoldFontB (float height)
{
    return cachedFont (boldFancyFonts, height, &PluginLookAndFeel::createBoldFancyFont);
}

juce::Font PluginLookAndFeelManager::getSymbolicFont (float height)
{
    return cachedFont (symbolicFonts, height, &PluginLookAndFeel::createSymbolicFont);
}

//==================================================================================================
// Dialogs

std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow (
    int key, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
    const juce::String& button1, const juce::String& button2, juce::Component* associated)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, icon, associated);
    auto& lookAndFeel = getLookAndFeel (key);
    applyLookAndFeel (window.get(), &lookAndFeel, validKey (key), lookAndFeel.getChangeCounter());

    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // The first of two buttons returns 1 and answers to Return, the second returns 0 and answers
    // to Escape. A single button returns 0 for both keys, so showDialog does not run its action
    // for it.
    if (button2.isNotEmpty())
    {
        window->addButton (button1, 1, returnKey);
        window->addButton (button2, 0, escapeKey);
    }
    else
    {
        window->addButton (button1, 0, escapeKey, returnKey);
    }

    return window;
}

void PluginLookAndFeelManager::showDialog (int key, juce::MessageBoxIconType icon, const juce::String& title,
                                           const juce::String& message, const juce::String& button1,
                                           const juce::String& button2, juce::Component* component,
                                           std::function<void()> action)
{
    auto window = createAlertWindow (key, icon, title, message, button1, button2, component);
    // The dialog outlives this call, so the component is held by a safe pointer: if it has gone by
    // the time of the answer, or was null from the start, the action is not run.
    juce::Component::SafePointer<juce::Component> target (component);

    auto callback = juce::ModalCallbackFunction::create (
        [target, action = std::move (action)] (int result)
        {
            if (result != 0 && target != nullptr && action)
                action();
        });

    // Ownership passes to the modal state, whose last argument deletes the window once it is
    // dismissed.
    window.release()->enterModalState (true, callback, true);
}

//==================================================================================================
// Image slots

bool PluginLookAndFeelManager::copyUsable (const ImageSlot& entry, const void* context)
{
    // The caller must hold the mutex. A copy counts only if it was made from the slot's present
    // picture, which the version number shows.
    const auto found = entry.contextCopies.find (context);

    if (found == entry.contextCopies.end() || found->second.version != entry.version
        || ! found->second.copy.isValid())
        return false;

    // A frame buffer dies with its context's resources even while the image object lives on.
    if (auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (found->second.copy))
        return frameBuffer->isValid();

    return true;
}

bool PluginLookAndFeelManager::fill (int slot, const juce::String& sourceText, const ImageMaker& makeImage,
                                     const std::function<juce::Image (const juce::Image&)>& makeCopy,
                                     const void* context)
{
    jassert (isSlot (slot));
    if (! isSlot (slot))
        return false;

    auto& entry = slots[static_cast<size_t> (slot)];
    // The source text alone identifies a picture: while it matches and the image is valid,
    // makeImage is not run again. Both fields are shared, so this is called only under the lock.
    const auto stale = [&] { return sourceText != entry.sourceText || ! entry.image.isValid(); };

    bool remake = false;
    {
        const std::lock_guard lock (mutex);
        remake = stale();
    }

    // Made without the lock: a file may take long to decode, and every thread that draws waits
    // on the lock meanwhile.
    const auto made = remake ? makeImage() : juce::Image();

    const std::lock_guard lock (mutex);
    bool changed = false;

    // Unless another thread has made the same picture meanwhile.
    if (remake && stale())
    {
        // Raising the version outdates the copies of every context at once. With copies at 3 and
        // the slot now at 4, each context renews its own copy at its next fill.
        entry.image = made;
        entry.sourceText = sourceText;
        ++entry.version;
        changed = true;
    }

    // Without a context only the master picture is kept up to date. The result tells whether the
    // picture or this context's copy was renewed.
    if (context == nullptr || copyUsable (entry, context))
        return changed;

    auto& contextCopy = entry.contextCopies[context];
    // Unlike makeImage this runs under the lock, because it reads the slot's image; for an OpenGL
    // copy the context must be current on this thread.
    contextCopy.copy = makeCopy (entry.image);
    contextCopy.version = entry.version;
    return true;
}

bool PluginLookAndFeelManager::fillImage (int slot, const juce::String& sourceText, const juce::Image& picture,
                                          const void* context)
{
    // JUCE images share their pixels when assigned, so true copies are taken; later drawing into
    // the caller's picture does not reach the slot.
    return fill (
        slot, sourceText, [&] { return picture.createCopy(); }, [] (const juce::Image& image) { return image.createCopy(); },
        context);
}

bool PluginLookAndFeelManager::cachedImage (int index, const juce::String& fileName, int width, int height,
                                            const void* embeddedData, int embeddedSize)
{
    if (width <= 0 || height <= 0)
        return false;

    const auto makeImage = [&]
    {
        // The master is a software image, which can be made and read without an OpenGL context. It
        // starts cleared, so areas the embedded picture does not cover are black.
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        drawPicture (image, decodeTextureFile (fileName), embeddedData, embeddedSize);
        return image;
    };

    const auto makeCopy = [&] (const juce::Image& software)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::OpenGLImageType());
        juce::Graphics g (image);
        g.drawImageAt (software, 0, 0);
        return image;
    };

    // Off an OpenGL thread the context is null, so makeCopy is not called and no frame buffer is
    // made there.
    return fill (index, fileName, makeImage, makeCopy, currentContext());
}

juce::Image PluginLookAndFeelManager::contextImage (int slot, const void* context) const
{
    if (! isSlot (slot))
        return {};

    const std::lock_guard lock (mutex);
    const auto& entry = slots[static_cast<size_t> (slot)];

    // An outdated copy is not handed out; the caller gets a null image until the slot is filled
    // again for this context.
    if (! copyUsable (entry, context))
        return {};

    return entry.contextCopies.find (context)->second.copy;
}

juce::Image PluginLookAndFeelManager::cacheEntry (int index, bool forContext) const
{
    if (! isSlot (index))
        return {};

    if (forContext)
    {
        const auto* context = currentContext();
        // With no current context the answer is a null image and not the software picture.
        return context != nullptr ? contextImage (index, context) : juce::Image();
    }

    const std::lock_guard lock (mutex);
    return slots[static_cast<size_t> (index)].image;
}

bool PluginLookAndFeelManager::hasCacheForContext() const
{
    const auto* context = currentContext();

    if (context == nullptr)
        return false;

    const std::lock_guard lock (mutex);

    // One slot that was never filled, or was outdated since, is enough to make the answer false.
    for (const auto& entry : slots)
        if (! copyUsable (entry, context))
            return false;

    return true;
}

std::vector<juce::Image> PluginLookAndFeelManager::takeContextImages (const void* context)
{
    // Room for every slot up front, so that collecting cannot fail halfway through.
    std::vector<juce::Image> images;
    images.reserve (slots.size());

    const std::lock_guard lock (mutex);

    for (auto& entry : slots)
        if (auto node = entry.contextCopies.extract (context))
            images.push_back (std::move (node.mapped().copy));

    return images;
}

void PluginLookAndFeelManager::purgeCache()
{
    // With a context current, only its copies are dropped; the master pictures stay, so the next
    // fill has just the copies to make again.
    if (const auto* context = currentContext())
    {
        // The images go at the end of this scope, on the thread whose context owns them.
        const auto released = takeContextImages (context);
        return;
    }

    const std::lock_guard lock (mutex);

    for (auto& entry : slots)
    {
        // No context is current here, so nothing is released. The replaced text makes the next
        // fill build the picture again, and the new version makes the context copies unusable;
        // until then cacheEntry still returns the old software picture.
        entry.sourceText = "<force>";
        ++entry.version;
    }
}

PluginLookAndFeelManager::EmbeddedTexture PluginLookAndFeelManager::embeddedTexture (int index) noexcept
{
    switch (index)
    {
        case 0: return { ZelTheme::background_jpg, ZelTheme::background_jpgSize, 1024, 1024 };
        case 1: return { ZelTheme::panel_jpg, ZelTheme::panel_jpgSize, 1024, 576 };
        case 2: return { ZelTheme::meter_jpg, ZelTheme::meter_jpgSize, 1024, 1024 };
        case 3: return { ZelTheme::slider_jpg, ZelTheme::slider_jpgSize, 1024, 1024 };
        default: return {};
    }
}

//==================================================================================================
void PluginLookAndFeelManager::publishShared (PluginLookAndFeelManager* manager) noexcept
{
    // A later call replaces the earlier manager. Only the pointer is kept, so the manager must
    // outlive its use through getShared.
    sharedManager = manager;
}

void PluginLookAndFeelManager::withdrawShared (PluginLookAndFeelManager* manager) noexcept
{
    auto* expected = manager;
    // Clears the pointer only if it still names this manager: when A was published and then B, the
    // destruction of A leaves B in place.
    sharedManager.compare_exchange_strong (expected, nullptr);
}

PluginLookAndFeelManager* PluginLookAndFeelManager::getShared() noexcept
{
    return sharedManager.load();
}

PluginLookAndFeelManager* PluginLookAndFeelManager::sharedOr (PluginLookAndFeelManager& own) noexcept
{
    auto* shared = getShared();
    // JUCE sets createInstance in a process that runs as a JUCE application. Inside a plug-in host
    // it is null, and each caller keeps its own manager even if a shared one was published.
    return juce::JUCEApplicationBase::createInstance != nullptr && shared != nullptr ? shared : &own;
}
