/*
 * Produces the still images of a capture run, in software, from the frame OpenGL has just
 * rendered. A caller raises a request and waits; the render thread draws the frame, reads its
 * pixels back and lowers the request. Title bar, pixels and the editor's components are first put
 * together in image 0, which then serves as the source for the other layouts: an enabled one gets
 * a background, a shadow and the frame, zoomed to its camera's view. prepareCaptureTargets must
 * have allocated the images before composeCaptureImages can fill them, and both hold captureMutex
 * while they touch them.
 */
#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "gui/PluginLookAndFeelManager.h"
#include "gui/PluginPictureFile.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginCapture.h"
#include "util/PluginCaptureMode.h"

#include <algorithm>

using namespace juce::gl;

void LoudnessAudioProcessorEditor::setCamerasEnabled (bool enabled)
{
    if (! PluginCaptureMode::isCaptureMode())
        return;

    const auto& layouts = loudnessProcessor.getCaptureFrameWriter().layoutEnabled;
    for (size_t layout = 0; layout < cameras.size(); ++layout)
        if (layouts[layout])
            cameras[layout].enabled = enabled;
}

void LoudnessAudioProcessorEditor::recordFocusBounds (const char* name, juce::Point<float> position, juce::Point<float> size)
{
    if (! PluginCaptureMode::isCaptureMode())
        return;

    const auto& layouts = loudnessProcessor.getCaptureFrameWriter().layoutEnabled;
    for (size_t layout = 0; layout < cameras.size(); ++layout)
        if (layouts[layout])
            PluginCapture::recordComponentBounds (cameras[layout], name, position, size);
}

// The id comes from a counter that is not wound back on removal, so a stale id cannot remove a
// listener added later.
int LoudnessAudioProcessorEditor::addTextBubbleListener (TextBubbleListener listener)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    const int id = nextTextBubbleListener++;
    textBubbleListeners.emplace_back (id, std::move (listener));
    return id;
}

void LoudnessAudioProcessorEditor::removeTextBubbleListener (int id)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    textBubbleListeners.erase (std::remove_if (textBubbleListeners.begin(), textBubbleListeners.end(),
                                               [id] (const auto& entry) { return entry.first == id; }),
                               textBubbleListeners.end());
}

// The listeners run with renderMutex held. It is recursive, so they may lock it again on this
// thread, but they must not add or remove listeners: that would change the vector under this loop.
void LoudnessAudioProcessorEditor::setTextBubble (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    for (const auto& entry : textBubbleListeners)
        if (entry.second != nullptr)
            entry.second (juce::String (text));
}

//==================================================================================================
// Capture frames

namespace
{
const juce::DropShadow layoutShadow { juce::Colours::black.withAlpha (0.2f), 2, { 2, 2 } };

// getChildFile returns an absolute path as it is, so the working directory matters just for
// relative ones.
juce::File belowWorkingDirectory (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// A background picture of the capture, read as a theme's textures are; a null image, for the
// built-in background, when the file gives none.
juce::Image capturePicture (const juce::File& file)
{
    juce::String problem;
    return PluginPictureFile::load (file, static_cast<std::size_t> (PluginLookAndFeelManager::maxTextureFileBytes), problem);
}
} // namespace

// Without an attached context and a peer no frame would be drawn to answer a request, and the wait
// would run into its timeout.
bool LoudnessAudioProcessorEditor::canRenderCaptureFrames() const
{
    return openGLContext.isAttached() && getPeer() != nullptr;
}

// False means the wait timed out. True means the request was answered or could not be made at all,
// so it does not promise a new image: a frame that stops early answers too.
bool LoudnessAudioProcessorEditor::requestCaptureFrame()
{
    if (! canRenderCaptureFrames())
        return true;

    // The flag goes up before the repaint is triggered. The other way round, the render thread
    // could draw that frame without seeing the request.
    frameRequested = true;
    openGLContext.triggerRepaint();

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + captureFrameTimeoutMs.load();
    while (frameRequested.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            // The request is withdrawn, so that a later frame does not do the capture work for a
            // caller that has stopped waiting.
            frameRequested = false;
            return false;
        }

        // The composition takes the message-manager lock: the message thread keeps its loop going.
        if (juce::MessageManager::existsAndIsCurrentThread())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        else
            juce::Thread::sleep (1);
    }
    return true;
}

// Layout 0 is the window in physical pixels. Border and editor are scaled and cut separately, as
// the render target and the border offsets are, so the pixels read back fit. With a border of 3, a
// width of 801 and a scale of 1.5 that gives 4 + 1201 = 1205, not 1206.
juce::Point<int> LoudnessAudioProcessorEditor::captureLayoutSize (int layout, juce::BorderSize<int> border, int editorWidth,
                                                                  int editorHeight, float scale)
{
    switch (layout)
    {
        case 0:
            return { static_cast<int> (static_cast<float> (border.getLeftAndRight()) * scale)
                         + static_cast<int> (static_cast<float> (editorWidth) * scale),
                     static_cast<int> (static_cast<float> (border.getTopAndBottom()) * scale)
                         + static_cast<int> (static_cast<float> (editorHeight) * scale) };
        case 1: return { 1280, 720 };
        case 2: return { 1920, 1080 };
        case 3: return { 1080, 1080 };
        case 4: return { 1080, 1920 };
        default: return {};
    }
}

// The height, as a fraction of the framed area, at which the centre of the view is placed. Below
// 0.5 it sits above the middle: for an area 800 high, layout 4 puts it at 320 instead of 400.
float LoudnessAudioProcessorEditor::captureViewFactor (int layout) noexcept
{
    switch (layout)
    {
        case 2: return 0.48f;
        case 3: return 0.46f;
        case 4: return 0.40f;
        default: return 0.5f;
    }
}

// Opacity of the frame over a background sequence. For 1000 frames it is 0 up to frame 179, 0.5 at
// 210, 1 from 240 to 879, 0.5 again at 910 and 0 from 940. Without a sequence the frame is fully
// opaque throughout.
float LoudnessAudioProcessorEditor::captureFade (std::uint32_t frame, std::uint32_t totalFrames, int backgroundFrameCount) noexcept
{
    if (backgroundFrameCount == 0)
        return 1.0f;

    // Smoothstep: the slope is zero at both ends, so the fade starts and stops without a jerk.
    const auto smooth = [] (double u)
    {
        u = juce::jlimit (0.0, 1.0, u);
        return static_cast<float> (u * u * (3.0 - 2.0 * u));
    };

    // Doubles, because the unsigned totalFrames - 120 would wrap round in a run of fewer than 120
    // frames.
    const double f = frame;
    const double t = totalFrames;
    if (f < 180.0)
        return 0.0f;
    if (f < 240.0)
        return smooth ((f - 180.0) / 60.0);
    if (f < t - 120.0)
        return 1.0f;
    if (f >= t - 60.0)
        return 0.0f;
    return 1.0f - smooth ((f - (t - 120.0)) / 60.0);
}

juce::File LoudnessAudioProcessorEditor::captureBackgroundFile (const std::string& folder, std::uint32_t frame,
                                                                int backgroundFrameCount)
{
    // File numbers start at 1 and repeat: with 300 pictures, frame 0 reads 000001.png, frame 299
    // reads 000300.png and frame 300 starts over. A count of zero gives 1 and avoids the division
    // by zero.
    const auto number = backgroundFrameCount > 0 ? static_cast<int> (frame % static_cast<std::uint32_t> (backgroundFrameCount)) + 1 : 1;
    return belowWorkingDirectory (folder).getChildFile (juce::String::formatted ("%0*d.png", 6, number));
}

// Maps the view, in frame pixels, into an area of the frame's unscaled size centred in the layout.
// A 1600 x 900 frame at scale 2 gets an 800 x 450 area at (240, 135) in 1280 x 720; viewing the
// whole frame with factor 0.5, the zoom is 0.5 and the translation (240, 135).
juce::AffineTransform LoudnessAudioProcessorEditor::captureLayoutTransform (juce::Point<int> layoutSize,
                                                                           juce::Point<int> frameSize, float scale,
                                                                           juce::Rectangle<float> view, float factor)
{
    const auto lw = static_cast<float> (static_cast<int> (static_cast<float> (frameSize.x) / scale));
    const auto lh = static_cast<float> (static_cast<int> (static_cast<float> (frameSize.y) / scale));
    const auto cx = static_cast<float> ((layoutSize.x - static_cast<int> (lw)) / 2);
    const auto cy = static_cast<float> ((layoutSize.y - static_cast<int> (lh)) / 2);

    // The smaller ratio keeps the whole view inside the area. The view must not be empty, or this
    // divides by zero.
    const float zoom = juce::jmin (lw / view.getWidth(), lh / view.getHeight());
    const float tx = cx + lw * 0.5f - view.getCentreX() * zoom;
    const float ty = cy + lh * factor - view.getCentreY() * zoom;
    return juce::AffineTransform::scale (zoom).translated (tx, ty);
}

juce::Image LoudnessAudioProcessorEditor::fillCaptureBackground (const juce::Image& canvas, juce::Point<int> size)
{
    juce::Image image (juce::Image::ARGB, size.x, size.y, true, juce::SoftwareImageType());
    if (canvas.isValid())
    {
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // fillDestination keeps the proportions and crops: the 2048 square canvas becomes 1280 x
        // 1280 for a 1280 x 720 layout and loses 280 pixels at top and bottom.
        g.drawImage (canvas, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }
    return image;
}

void LoudnessAudioProcessorEditor::composeCaptureLayout (juce::Image& target, const juce::Image& frame,
                                                         const juce::Image& background, const juce::AffineTransform& transform,
                                                         float alpha, juce::Colour fill)
{
    juce::Graphics g (target);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    // The target is reused from frame to frame, so the fill has to come before the background and
    // the frame.
    g.fillAll (fill);
    if (background.isValid())
        g.drawImage (background, target.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);

    if (alpha > 0.0f)
    {
        const auto framed = frame.getBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer();
        // A copy, since the constant is shared by the layouts; the shadow fades with the frame,
        // from an alpha of 0.2 to 0.1 at half opacity.
        auto shadow = layoutShadow;
        shadow.colour = shadow.colour.withMultipliedAlpha (alpha);
        shadow.drawForRectangle (g, framed);
        g.setOpacity (alpha);
        g.drawImageTransformed (frame, transform, false);
    }
}

void LoudnessAudioProcessorEditor::prepareCaptureTargets()
{
    const auto& frames = loudnessProcessor.getCaptureFrameWriter();
    const auto scale = static_cast<float> (openGLContext.getRenderingScale());
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    const auto border = window != nullptr ? window->getContentComponentBorder() : juce::BorderSize<int>();

    // Background slot 0 is the common canvas from which the other layouts' backgrounds are cut, so
    // the loop below fills slots from 1 on.
    auto& canvas = backgroundImages[0];
    canvas = juce::Image (juce::Image::ARGB, 2048, 2048, true, juce::SoftwareImageType());
    const auto picture = capturePicture (belowWorkingDirectory ("images/capture-background.png"));
    if (picture.isValid())
    {
        juce::Graphics g (canvas);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, canvas.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    const std::lock_guard<std::mutex> captureLock (captureMutex);
    for (int layout = 0; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
    {
        const bool enabled = frames.layoutEnabled[static_cast<size_t> (layout)];
        const auto size = captureLayoutSize (layout, border, getWidth(), getHeight(), scale);
        if (layout > 0)
            backgroundImages[static_cast<size_t> (layout)] = enabled ? fillCaptureBackground (canvas, size) : juce::Image();

        // Image 0 is made even when its layout is off, because the other layouts are composed from
        // it.
        captureImages[static_cast<size_t> (layout)] =
            enabled || layout == 0 ? juce::Image (juce::Image::ARGB, juce::jmax (1, size.x), juce::jmax (1, size.y), true,
                                                  juce::SoftwareImageType())
                                   : juce::Image();
    }
}

// Copies frame buffer 2 into the image at (x, y), leaving out what falls outside. It needs the GL
// context on the calling thread, and the callers hold captureMutex.
void LoudnessAudioProcessorEditor::readbackInto (juce::Image& image, int x, int y)
{
    const int w = renderTargetWidth.load(), h = renderTargetHeight.load();
    readbackBuffer.resize (static_cast<size_t> (w) * static_cast<size_t> (h) * 4);

    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[2]);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, readbackBuffer.data());
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < h; ++row)
    {
        const int targetY = y + row;
        if (targetY < 0 || targetY >= image.getHeight())
            continue;

        // OpenGL delivers the bottom row first: in a target 720 high, image row 0 comes from
        // buffer row 719.
        const auto* source = readbackBuffer.data() + static_cast<size_t> (h - 1 - row) * static_cast<size_t> (w) * 4;
        for (int column = 0; column < w; ++column)
        {
            const int targetX = x + column;
            // The buffer holds blue, green, red, alpha. The frame textures store no alpha, so the
            // pixels are written as opaque.
            if (targetX >= 0 && targetX < image.getWidth())
                pixels.setPixelColour (targetX, targetY,
                                       juce::Colour (source[4 * column + 2], source[4 * column + 1], source[4 * column],
                                                     static_cast<juce::uint8> (255)));
        }
    }
}

void LoudnessAudioProcessorEditor::composeCaptureImages()
{
    // The message thread waits for this frame with its loop running, so the lock comes quickly;
    // only a closing editor aborts it.
    if (closingEditor.load() || ! compositionLock.tryEnter())
        return;
    const juce::ScopeGuard unlock { [this] { compositionLock.exit(); } };

    auto& frames = loudnessProcessor.getCaptureFrameWriter();
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    const auto border = window != nullptr ? window->getContentComponentBorder() : juce::BorderSize<int>();
    const auto s = static_cast<float> (openGLContext.getRenderingScale());

    const std::lock_guard<std::mutex> captureLock (captureMutex);
    auto& frame = captureImages[0];
    if (! frame.isValid())
        return;
    const juce::Point<int> frameSize { frame.getWidth(), frame.getHeight() };

    const auto editorBounds = getLocalBounds().toFloat();
    const float aspect = static_cast<float> (frameSize.x) / static_cast<float> (juce::jmax (1, frameSize.y));
    // The cameras move by a fixed sixtieth of a second per composed frame, so their motion does
    // not depend on how long rendering takes.
    for (int layout = 0; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
        if (frames.layoutEnabled[static_cast<size_t> (layout)])
            cameras[static_cast<size_t> (layout)].update (1.0 / 60.0, editorBounds, aspect);

    const int left = static_cast<int> (static_cast<float> (border.getLeft()) * s);
    const int top = static_cast<int> (static_cast<float> (border.getTop()) * s);

    // The title bar: the window and its buttons, painted as the window shows them.
    if (window != nullptr)
    {
        juce::Graphics g (frame);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (s));
        window->paint (g);
        for (auto* child : window->getChildren())
        {
            // Children starting below the title bar are left out here; the editor's own area is
            // filled from the GL pixels and painted over afterwards.
            if (child->getY() >= border.getTop() || ! child->isVisible())
                continue;
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
    }

    // The editor: the frame's GL pixels, then its components over them as the context paints
    // them over the window.
    readbackInto (frame, left, top);
    {
        juce::Graphics g (frame);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The clip is set in image pixels, before the origin and scale change, and keeps the
        // components off the title bar and left border.
        g.reduceClipRegion (left, top, frameSize.x - left, frameSize.y - top);
        g.setOrigin ({ left, top });
        g.addTransform (juce::AffineTransform::scale (s));
        paintEntireComponent (g, false);
    }

    const int n = frames.backgroundFrameCount;
    auto& canvas = backgroundImages[0];
    // With a sequence the canvas is redrawn for each composed frame; without one it keeps the
    // picture prepareCaptureTargets drew.
    if (n != 0 && canvas.isValid())
    {
        juce::Graphics g (canvas);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto picture = capturePicture (captureBackgroundFile (frames.backgroundDir, frames.frameCount, n));
        if (picture.isValid())
        {
            g.drawImage (picture, canvas.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            const auto builtIn = PluginLookAndFeelManager::embeddedTexture (1);
            g.drawImageAt (juce::ImageFileFormat::loadFrom (builtIn.data, static_cast<size_t> (builtIn.size)), 0, 0);
        }
    }

    const float alpha = captureFade (frames.frameCount, frames.totalFrames, n);
    const auto fill = lookAndFeelManager != nullptr ? lookAndFeelManager->backgroundColour() : juce::Colours::black;

    for (int layout = 1; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
    {
        auto& target = captureImages[static_cast<size_t> (layout)];
        if (! frames.layoutEnabled[static_cast<size_t> (layout)] || ! target.isValid())
            continue;

        const auto& camera = cameras[static_cast<size_t> (layout)].current;
        // The whole frame is the view until the camera's rectangle covers at least one pixel each
        // way, which also keeps captureLayoutTransform from dividing by zero.
        juce::Rectangle<float> view { 0.0f, 0.0f, static_cast<float> (frameSize.x), static_cast<float> (frameSize.y) };
        // The camera works in editor coordinates while the frame includes the border: with a left
        // border of 1, a camera x of 10 and a scale of 2, the view starts at pixel 22.
        if (camera.getWidth() * s >= 1.0f && camera.getHeight() * s >= 1.0f)
            view = { (static_cast<float> (border.getLeft()) + camera.getX()) * s,
                     (static_cast<float> (border.getTop()) + camera.getY()) * s, camera.getWidth() * s, camera.getHeight() * s };

        // A background sequence shows in every layout: the canvas holds this frame's picture.
        const auto& prepared = backgroundImages[static_cast<size_t> (layout)];
        // Without a sequence the background already cut to this layout's size is used, which saves
        // resampling the canvas on every frame.
        const auto& background = n == 0 && prepared.isValid() ? prepared : canvas;
        composeCaptureLayout (target, frame, background,
                              captureLayoutTransform ({ target.getWidth(), target.getHeight() }, frameSize, s, view,
                                                      captureViewFactor (layout)),
                              alpha, fill);
    }
}
