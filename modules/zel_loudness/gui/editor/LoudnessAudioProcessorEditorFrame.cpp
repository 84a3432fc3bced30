// The editor's frame on the OpenGL render thread: its render targets, the passes the
// visualisation draws through, and the frame itself.

#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/LoudnessTextureSlots.h"
#include "util/PluginCaptureMode.h"

#include <cmath>

using namespace juce::gl;

namespace
{
// An empty handle is skipped here and in the overloads below, so the same calls can serve programs
// that lack some of the uniforms.
void setUniform (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, float a, float b, float c, float d)
{
    if (auto& handle = set.handles[static_cast<size_t> (index)])
        handle->set (a, b, c, d);
}

void setUniform (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, float a, float b)
{
    if (auto& handle = set.handles[static_cast<size_t> (index)])
        handle->set (a, b);
}

void setUniform (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, float a)
{
    if (auto& handle = set.handles[static_cast<size_t> (index)])
        handle->set (a);
}

void setUniform (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, juce::Rectangle<float> r)
{
    setUniform (set, index, r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void setUniform (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, juce::Colour c, bool opaque)
{
    setUniform (set, index, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), opaque ? 1.0f : c.getFloatAlpha());
}

// A sampler has to be set as an integer; OpenGL rejects a float for it.
void setSampler (const LoudnessAudioProcessorEditor::ShaderUniforms& set, int index, int unit)
{
    if (auto& handle = set.handles[static_cast<size_t> (index)])
        handle->set (static_cast<GLint> (unit));
}

// The steady clock in ms since its first use, or the rendered audio in a capture run.
double uniformTimeMs (const Loudness* engine)
{
    return engine != nullptr ? engine->nowMs() : juce::Time::getMillisecondCounterHiRes();
}

// Replaces the texture with an empty one of the given size, so the old id must not be used
// afterwards. Depths 16 and 32 get floating-point channels, anything else 8 bits; none of the
// formats has alpha.
void createTexture (GLuint& texture, int width, int height, int bitDepth)
{
    if (texture != 0)
        glDeleteTextures (1, &texture);

    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);

    if (bitDepth == 16)
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGB16F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
    else if (bitDepth == 32)
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGB32F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
    else
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);

    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter expects mipmaps. As none are made here, the texture would be
    // incomplete and unreadable without this line.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture (GL_TEXTURE_2D, 0);
}

// Gives 0 for a null image or one that is not held in an OpenGL frame buffer; renderFrame takes 0
// as a sign that its textures are not usable.
GLuint textureOf (const juce::Image& image)
{
    auto* frameBuffer = image.isValid() ? juce::OpenGLImageType::getFrameBufferFrom (image) : nullptr;
    return frameBuffer != nullptr ? frameBuffer->getTextureID() : 0;
}
} // namespace

//==================================================================================================
void LoudnessAudioProcessorEditor::noteGLError()
{
    const auto error = glGetError();
    if (error != GL_NO_ERROR)
    {
        auto expected = static_cast<GLenum> (GL_NO_ERROR);
        // The exchange succeeds just while no error is noted, so the first error stays and later
        // ones do not cover it.
        frameGLError.compare_exchange_strong (expected, error);
    }
}

// An attribute without a handle keeps the value a fresh Locations starts with.
GLQuadBatch::Locations LoudnessAudioProcessorEditor::locationsOf (const ShaderSlot& slot) const
{
    GLQuadBatch::Locations locations;
    if (slot.attributes != nullptr)
        for (size_t i = 0; i < locations.size(); ++i)
            if (const auto& handle = slot.attributes->handles[i])
                locations[i] = handle->attributeID;
    return locations;
}

// On false the program in use before stays current, so callers must not go on to set uniforms.
bool LoudnessAudioProcessorEditor::useProgram (int index)
{
    auto& slot = programs[static_cast<size_t> (index)];
    if (slot.program == nullptr || slot.uniforms == nullptr)
        return false;
    slot.program->use();
    return true;
}

juce::Rectangle<float> LoudnessAudioProcessorEditor::getVisualizationViewport() const
{
    const std::lock_guard<std::mutex> lock (viewportMutex);
    return visualizationViewport;
}

void LoudnessAudioProcessorEditor::setVisualizationViewport (juce::Rectangle<float> viewport, juce::Point<float> centre,
                                                             bool viewportChanged)
{
    const std::lock_guard<std::mutex> lock (viewportMutex);
    // The centre is taken on every call, the viewport just when it is said to have changed; both
    // are written under the lock that readers on other threads take.
    deltaFieldCentre = centre;
    if (viewportChanged)
        visualizationViewport = viewport;
}

juce::Image LoudnessAudioProcessorEditor::getCaptureImage (int layout)
{
    const std::lock_guard<std::mutex> lock (captureMutex);
    if (! juce::isPositiveAndBelow (layout, static_cast<int> (captureImages.size())))
        return {};
    const auto& image = captureImages[static_cast<size_t> (layout)];
    // A juce::Image shares its pixels when copied. The deep copy lets the caller read on after the
    // lock is released, while the render thread draws the next frame into the original.
    return image.isValid() ? image.createCopy() : juce::Image();
}

//==================================================================================================
// Render targets

void LoudnessAudioProcessorEditor::releaseRenderTargets()
{
    // Needs the GL context to be current. The ids go back to zero, so a second call deletes
    // nothing, and a zero frameBuffers[0] makes prepareRenderTargets build anew.
    for (size_t i = 0; i < frameBuffers.size(); ++i)
    {
        if (frameTextures[i] != 0)
            glDeleteTextures (1, &frameTextures[i]);
        if (frameBuffers[i] != 0)
            glDeleteFramebuffers (1, &frameBuffers[i]);
        frameTextures[i] = frameBuffers[i] = 0;
    }

    if (bucketBuffer != 0)
        glDeleteBuffers (1, &bucketBuffer);
    if (bucketTexture != 0)
        glDeleteTextures (1, &bucketTexture);
    bucketBuffer = bucketTexture = 0;
    bucketRowTexels = 0;
    barPassLimit = 0;
    // These entries tell what the rows of the deleted buffer held; kept, they would make
    // takeBarPassRow skip uploads the new buffer needs.
    rowContents.clear();
    renderTargetWidth = 0;
    renderTargetHeight = 0;
    renderTargetBitDepth = 0;
}

// Goes further than releaseRenderTargets, which a resize also runs: the overlay, the vertex arrays
// and the quad buffers go too. Their zeroed ids let prepareRenderTargets and paintLayers create
// them again when needed.
void LoudnessAudioProcessorEditor::clearFrameResources()
{
    overlayImage = {};
    releaseRenderTargets();

    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    if (layerVertexArray != 0)
        glDeleteVertexArrays (1, &layerVertexArray);
    layerVertexArray = 0;
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (indexBuffer != 0)
        glDeleteBuffers (1, &indexBuffer);
    vertexArray = vertexBuffer = indexBuffer = 0;
    vertexCapacity = indexCapacity = 0;
}

// Runs at the start of a frame and rebuilds the targets when size, depth or context has changed. A
// rebuild loses the previous frame that the composition reads.
void LoudnessAudioProcessorEditor::prepareRenderTargets()
{
    const auto scale = static_cast<double> (openGLContext.getRenderingScale());
    // The targets are capped at the largest texture size and may then be smaller than the window;
    // the blit at the end of the frame stretches them. A limit of 0 leaves no targets at all.
    const int limit = juce::jmax (0, maxTextureSize.load());
    const int width = juce::jmin (static_cast<int> (getWidth() * scale), limit);
    const int height = juce::jmin (static_cast<int> (getHeight() * scale), limit);
    const int wantedDepth = LoudnessGlobals::getRenderBPP();

    const bool rebuild = lookAndFeelManager == nullptr || ! lookAndFeelManager->hasCacheForContext()
                         || width != renderTargetWidth.load() || height != renderTargetHeight.load()
                         || wantedDepth != renderTargetBitDepth || frameBuffers[0] == 0;

    if (rebuild)
    {
        // Released before the size check, so that an editor of no size ends with width and height
        // 0, which renderFrame tests for.
        releaseRenderTargets();

        // A frame of no size has nothing to draw into (and would divide by its size).
        if (width <= 0 || height <= 0)
            return;

        if (vertexArray == 0)
            glGenVertexArrays (1, &vertexArray);
        if (vertexBuffer == 0)
            glGenBuffers (1, &vertexBuffer);
        if (indexBuffer == 0)
            glGenBuffers (1, &indexBuffer);

        // The vertex array is bound first because it records the index buffer bound below.
        glBindVertexArray (vertexArray);
        // clear (true) leaves the quad that drawFullScreenQuad draws without adding one, so the
        // buffers start with room for it. The capacities are handed to the batch with each draw.
        batch.clear (true);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, static_cast<GLsizeiptr> (batch.getVertices().size() * sizeof (float)),
                      batch.getVertices().data(), GL_STATIC_DRAW);
        vertexCapacity = static_cast<GLsizeiptr> (batch.getVertices().size() * sizeof (float));
        glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData (GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr> (batch.getIndices().size() * sizeof (std::uint32_t)),
                      batch.getIndices().data(), GL_STATIC_DRAW);
        indexCapacity = static_cast<GLsizeiptr> (batch.getIndices().size() * sizeof (std::uint32_t));

        const int depth = wantedDepth == 16 || wantedDepth == 32 ? wantedDepth : 8;

        for (size_t i = 0; i < frameBuffers.size(); ++i)
        {
            // Buffers 0 and 1 take turns as this frame and the previous one; buffer 2 holds the
            // finished picture when it is not drawn straight to the window.
            glGenFramebuffers (1, &frameBuffers[i]);
            createTexture (frameTextures[i], width, height, depth);
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffers[i]);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTextures[i], 0);
        }
        glBindFramebuffer (GL_FRAMEBUFFER, 0);

        renderTargetWidth = width;
        renderTargetHeight = height;
        // The wanted depth is stored, not the one used. With 24 wanted, storing 8 would never
        // match and would rebuild the targets on every frame.
        renderTargetBitDepth = wantedDepth;

        GLint maxTexels = 0;
        glGetIntegerv (GL_MAX_TEXTURE_BUFFER_SIZE, &maxTexels);
        // This sets bucketRowTexels and barPassLimit, from which the buffer's size is worked out
        // next.
        configureBucketRows (width, height, static_cast<int> (maxTexels));

        glGenBuffers (1, &bucketBuffer);
        glBindBuffer (GL_TEXTURE_BUFFER, bucketBuffer);
        // A texel is four floats, 16 bytes. A row of 1924 texels takes 30784 bytes; the contents
        // come later, row by row, from drawBarPass.
        glBufferData (GL_TEXTURE_BUFFER, static_cast<GLsizeiptr> (barPassLimit) * bucketRowTexels * 16, nullptr,
                      GL_DYNAMIC_DRAW);
        glGenTextures (1, &bucketTexture);
        glBindTexture (GL_TEXTURE_BUFFER, bucketTexture);
        // The texture is a view of the buffer, so data written to the buffer later shows up
        // without touching the texture again.
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, bucketBuffer);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);

        if (PluginCaptureMode::isCaptureMode())
            prepareCaptureTargets();

        // The overlay has the editor's unscaled size, so layers are painted in component
        // coordinates and drawTexturePass stretches the result over the frame.
        overlayImage = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true,
                                    juce::OpenGLImageType());

        if (lookAndFeelManager != nullptr)
            lookAndFeelManager->purgeCache();
        postUpdateCommands();
    }

    if (lookAndFeelManager == nullptr)
        return;

    if (LoudnessTextureSlots::apply (*lookAndFeelManager))
        postUpdateCommands();
}

// Copies the whole of a target, smoothed if the sizes differ. A destination of -1 leaves the bound
// draw buffer alone, which in renderFrame is the window's; afterwards the read binding is 0 in
// either case.
void LoudnessAudioProcessorEditor::blitFramebuffer (int sourceIndex, int width, int height, int destinationIndex)
{
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[static_cast<size_t> (sourceIndex)]);
    if (destinationIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[static_cast<size_t> (destinationIndex)]);

    glBlitFramebuffer (0, 0, renderTargetWidth.load(), renderTargetHeight.load(), 0, 0, width, height,
                       GL_COLOR_BUFFER_BIT, GL_LINEAR);

    if (destinationIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
}

//==================================================================================================
// Passes

void LoudnessAudioProcessorEditor::setProgramUniforms (const ShaderUniforms& set, int unitA, int unitB, int unitC,
                                                       float W, float e, float f, float g, float H, bool flag)
{
    // The time is read once, so that the animated values of one pass agree. The caller must have
    // made the program current, since uniforms go to the program in use.
    const auto nowMs = uniformTimeMs (engine);
    const auto s = static_cast<float> (nowMs / 1000.0);
    const auto surfaceW = static_cast<float> (juce::jmax (1, renderTargetWidth.load()));
    const auto surfaceH = static_cast<float> (juce::jmax (1, renderTargetHeight.load()));
    // The lower bound of 1 guards the divisions below; the shader is still given W and H as they
    // were passed.
    const auto passW = juce::jmax (1.0f, W);
    const auto passH = juce::jmax (1.0f, H);

    // The third value swings slowly, once in about 19 seconds; the fourth runs on milliseconds and
    // is moved from -1..1 to 0..1.
    setUniform (set, uniformResolution, W, H, std::sin (s / 3.0f), 0.5f + 0.5f * static_cast<float> (std::sin (nowMs)));
    // hudRect is in target pixels and is converted to those of the pass: an x of 960 on a target
    // 1920 wide becomes 480 in a pass 960 wide.
    setUniform (set, uniformHud, hudRect.getX() / (surfaceW / passW), hudRect.getY() / (surfaceH / passH),
                hudRect.getWidth() / (surfaceW / passW), hudRect.getHeight() / (surfaceH / passH));
    {
        const std::lock_guard<std::mutex> lock (viewportMutex);
        setUniform (set, uniformCenter, deltaFieldCentre.x, deltaFieldCentre.y);
    }
    setUniform (set, uniformThemeParam, 1024.0f, 576.0f, e, f);
    const auto mouse = getMousePosUniform();
    setUniform (set, uniformMousePos, mouse.x, mouse.y, 0.0f, 0.0f);
    // These are texture unit numbers, not texture ids; the passes bind their textures to the
    // matching units before drawing.
    setSampler (set, uniformSourceTexture, unitA);
    setSampler (set, uniformPanelTexture, unitB);
    setSampler (set, uniformMeterTexture, unitC);

    if (lookAndFeelManager != nullptr)
    {
        setUniform (set, uniformBackground, lookAndFeelManager->backgroundColour(), true);

        float amount = 1.0f;
        float panel2 = 0.0f;
        if (engine != nullptr)
        {
            const auto p3 = engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM3);
            // The parameter is mirrored unless dark is preferred: 0.3 stays 0.3 in the dark case
            // and becomes 0.7 otherwise. The panel uniform at the end uses the same rule.
            amount = engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? p3 : 1.0f - p3;
            panel2 = engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM2);
        }
        // Each quarter of the range picks a colour, so 0.6 picks role 2. In the last quarter it is
        // the output colour itself, and the blend amount has no effect.
        const int role = panel2 < 0.25f ? 1 : panel2 < 0.5f ? 0 : panel2 < 0.75f ? 2 : 3;
        const auto output = lookAndFeelManager->colourFor (3);
        setUniform (set, uniformForeground, output.interpolatedWith (lookAndFeelManager->colourFor (role), amount), true);
    }

    // What follows reads engine parameters; without an engine those uniforms are not set here.
    if (engine == nullptr)
        return;

    const bool fileLoaded = audioFile != nullptr && audioFile->getState() != AUDIO_FILE_STATE_CLOSED;
    const bool vibe = engine->getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    // The delta field is also on while no file is loaded, whatever the parameter says. renderFrame
    // uses the same three conditions to choose the program, so the two must change together.
    const bool deltaOn = engine->getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) || vibe || ! fileLoaded;
    const auto weight = deltaOn ? fadeIn : 0.0f;
    setUniform (set, uniformDeltaFieldWeight, weight);

    float w = 1.0f;
    // The vibe check takes precedence over breath when both are on; with neither, the value stays
    // 1.
    if (engine->getBool (PLUGIN_PARAM_BOOL_BREATH) || vibe)
        w = vibe ? 0.25f * engine->getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) : 10.0f * engine->getBreathLevel();
    // The parameters sway by up to a quarter either way. The third is also multiplied by the ratio
    // of target to pass width, so it grows for a pass narrower than the target.
    setUniform (set, uniformDeltaFieldParam, engine->getFloat (PLUGIN_PARAM_FLOAT_DELTA_X) * (1.0f + 0.25f * std::sin (s)),
                engine->getFloat (PLUGIN_PARAM_FLOAT_DELTA_Y) * (1.0f + 0.25f * std::cos (s)),
                (surfaceW / passW) * engine->getFloat (PLUGIN_PARAM_FLOAT_DELTA_T) * (1.0f + 0.25f * std::sin (s)), w);

    const bool milk = engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    setUniform (set, uniformShaderParam, fileLoaded ? engine->getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM1) * weight : 0.2f,
                flag ? 0.0f : engine->getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM2),
                g * engine->getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3), milk ? 1.0f : 0.0f);

    const auto p3 = engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM3);
    setUniform (set, uniformPanelParam, engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1),
                engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM2),
                engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? p3 : 1.0f - p3, milk ? 1.0f : 0.0f);
}

void LoudnessAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    // The event may come from a child component, so its position is converted to the editor's
    // coordinates. The editor's size is stored with it for getMousePosUniform to scale by.
    const auto at = e.getEventRelativeTo (this).position;
    pointerAreaWidth = getWidth();
    pointerAreaHeight = getHeight();
    pointerX = at.x;
    pointerY = at.y;
}

void LoudnessAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

// Turns the pointer position into target pixels with y pointing up, as OpenGL counts. With an
// editor of 800 x 400 and a target of 1600 x 800, the pointer at (100, 50) gives (200, 700).
juce::Point<float> LoudnessAudioProcessorEditor::getMousePosUniform() const noexcept
{
    const auto surfaceW = static_cast<float> (juce::jmax (1, renderTargetWidth.load()));
    const auto surfaceH = static_cast<float> (juce::jmax (1, renderTargetHeight.load()));
    const auto w = static_cast<float> (juce::jmax (1, pointerAreaWidth.load()));
    const auto h = static_cast<float> (juce::jmax (1, pointerAreaHeight.load()));
    return { surfaceW / w * pointerX.load(), surfaceH - surfaceH / h * pointerY.load() };
}

// Hands out the bucket buffer's rows in call order. While the renderers draw the same passes in
// the same order, a pass gets the same row every frame and can skip the upload if its data is
// still there. A result whose row was not set means that the pass is not drawn.
LoudnessAudioProcessorEditor::BarPassRow LoudnessAudioProcessorEditor::takeBarPassRow (const LoudnessBarPassRecord& r)
{
    BarPassRow taken;
    if (r.upload && r.attributes == nullptr)
        return taken;

    const int row = barPassCounter++;
    if (row >= barPassLimit)
        return taken;

    taken.row = row;
    // Never past the row: a pane longer than the surface draws the columns the row holds.
    taken.columns = juce::jlimit (0, bucketRowTexels, r.columnCount);
    // A column is four floats, so 400 floats hold 100 columns, however many the record asks for.
    if (r.attributes != nullptr)
        taken.columns = juce::jmin (taken.columns, static_cast<int> (r.attributes->size() / 4));

    auto& held = rowContents[static_cast<size_t> (row)];
    // Data is compared by pointer, not by content: a record whose values changed in place has to
    // ask for the upload itself. A record without data draws the row as it stands.
    taken.upload = r.attributes != nullptr && (r.upload || held != r.attributes);
    if (taken.upload)
        held = r.attributes;
    return taken;
}

void LoudnessAudioProcessorEditor::configureBucketRows (int width, int height, int maxTexels)
{
    // One row per bar pass of the worst frame; a row holds a bar per pixel along the longer
    // side, and the two columns a scrolling pane adds beyond its ends.
    bucketRowTexels = juce::jmax (width, height) + 4;
    // At 1920 x 1080 a row has 1924 texels; a limit of 65536 texels then allows 34 rows. Passes
    // beyond the limit are not drawn.
    barPassLimit = juce::jlimit (0, maxBarPasses, maxTexels / bucketRowTexels);
    // Null marks a row as holding nothing known, so the first pass that brings data uploads it.
    rowContents.assign (static_cast<size_t> (barPassLimit), nullptr);
    barPassCounter = 0;
}

void LoudnessAudioProcessorEditor::drawBarPass (const LoudnessBarPassRecord& r)
{
    // The row is taken before the program is checked. A pass whose program is not available still
    // uses up its row, and the passes after it keep theirs.
    const auto taken = takeBarPassRow (r);
    if (taken.row < 0 || bucketBuffer == 0)
        return;

    const int row = taken.row;
    const int columns = taken.columns;
    if (taken.upload && columns > 0)
    {
        glBindBuffer (GL_TEXTURE_BUFFER, bucketBuffer);
        // The offset is in bytes: row 2 of rows 1924 texels long starts at 2 * 1924 * 16 = 61568.
        glBufferSubData (GL_TEXTURE_BUFFER, static_cast<GLintptr> (row) * bucketRowTexels * 16,
                         static_cast<GLsizeiptr> (columns) * 16, r.attributes->data());
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }

    // The secondary programs follow two places after the primary ones: kind 1 uses
    // firstRasterProgram + 1 when primary and + 3 when not.
    const int program = firstRasterProgram + r.kind + (r.primary ? 0 : 2);
    if (! useProgram (program))
        return;

    const auto& slot = programs[static_cast<size_t> (program)];
    const auto W = static_cast<float> (renderTargetWidth.load());
    const auto H = static_cast<float> (renderTargetHeight.load());
    const bool barMode = engine != nullptr && engine->getBool (PLUGIN_PARAM_BOOL_BAR_MODE);
    setProgramUniforms (*slot.uniforms, 0, 1, 2, W, barMode ? 1.0f : 0.0f, r.themeFlag ? 1.0f : 0.0f, r.alpha, H,
                        r.noShaderParam2);

    const auto& set = *slot.uniforms;
    setUniform (set, uniformRectOverscan, r.quadRect);
    setUniform (set, uniformRectInner, r.paneRect);
    // An empty clip rectangle means no clip of its own, and the pane takes its place.
    setUniform (set, uniformRectOuter, r.clipRect.getWidth() > 0.0f && r.clipRect.getHeight() > 0.0f ? r.clipRect : r.paneRect);
    setUniform (set, uniformBandBounds, r.bandLow, r.bandHigh, r.bandOn ? 1.0f : 0.0f, r.bandAcross ? 1.0f : 0.0f);
    setUniform (set, uniformBandColor, r.bandOn ? r.bandColour : juce::Colours::transparentBlack, false);
    setUniform (set, uniformTraceParam, r.trace ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);

    batch.width = renderTargetWidth.load();
    batch.height = renderTargetHeight.load();
    batch.clear (false);
    // The row and column count travel with the quad, so that the shader can find this pass's
    // texels in the shared buffer.
    batch.addQuad (r.quadRect.getX(), r.quadRect.getY(), r.quadRect.getWidth(), r.quadRect.getHeight(), r.colour, row,
                   static_cast<float> (columns), r.shift);
    batch.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, locationsOf (slot));
}

// Draws into whatever buffer is bound, with the current blending and viewport. False means nothing
// was drawn; renderFrame then clears the buffer instead.
bool LoudnessAudioProcessorEditor::drawFullScreenQuad (int program, int width, int height)
{
    if (! useProgram (program))
        return false;

    const auto& slot = programs[static_cast<size_t> (program)];
    setProgramUniforms (*slot.uniforms, 0, 1, 2, static_cast<float> (width), 0, 0, 1, static_cast<float> (height), false);
    batch.width = width;
    batch.height = height;
    batch.clear (true);
    batch.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, locationsOf (slot));
    return true;
}

// Blends the panel over the picture already in the buffer; -1 draws into the one currently bound.
// Blending is still on at return, and drawTexturePass later sets its own function and turns it
// off.
void LoudnessAudioProcessorEditor::drawBlendPass (int width, int height, int framebufferIndex)
{
    if (framebufferIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[static_cast<size_t> (framebufferIndex)]);

    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport (0, 0, width, height);

    drawFullScreenQuad (panelProgram, width, height);

    if (framebufferIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
}

void LoudnessAudioProcessorEditor::drawTexturePass (GLuint texture, int width, int height, int framebufferIndex,
                                                    const std::function<void (int)>& callback)
{
    if (framebufferIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[static_cast<size_t> (framebufferIndex)]);

    // The texture goes on the three units the samplers name. Unit 0 comes last and so stays the
    // active one.
    for (const auto unit : { GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0 })
    {
        glActiveTexture (static_cast<GLenum> (unit));
        glBindTexture (GL_TEXTURE_2D, texture);
    }

    glEnable (GL_BLEND);
    // The overlay's colours are already multiplied by their alpha, as JUCE stores ARGB images;
    // GL_SRC_ALPHA here would darken translucent parts.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport (0, 0, width, height);

    drawFullScreenQuad (overlayProgram, width, height);

    // The callback runs while the destination is still bound and blending is on, so what it draws
    // lands over the texture.
    if (callback)
        callback (0);

    glDisable (GL_BLEND);
    if (framebufferIndex != -1)
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
}

// Sets neither blending, viewport nor frame buffer, so the quad is drawn with the state the caller
// has set up.
void LoudnessAudioProcessorEditor::drawOverlayQuad (juce::Rectangle<float> rect, juce::Colour colour)
{
    if (! useProgram (overlayProgram) || vertexBuffer == 0)
        return;

    const auto& slot = programs[static_cast<size_t> (overlayProgram)];
    const auto W = static_cast<float> (renderTargetWidth.load());
    const auto H = static_cast<float> (renderTargetHeight.load());
    setProgramUniforms (*slot.uniforms, 0, 1, 2, W, 0, 0, 1, H, false);
    batch.width = renderTargetWidth.load();
    batch.height = renderTargetHeight.load();
    batch.clear (false);
    batch.addQuad (rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(), colour, 0, 0.0f, 0.0f);
    batch.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, locationsOf (slot));
}

void LoudnessAudioProcessorEditor::drawThresholdQuads (const std::function<bool (GLQuadBatch&)>& addQuads)
{
    constexpr int thresholdProgram = numDeltaPrograms + 2;
    if (vertexBuffer == 0 || lookAndFeelManager == nullptr || ! useProgram (thresholdProgram))
        return;

    const int width = renderTargetWidth.load(), height = renderTargetHeight.load();
    batch.width = width;
    batch.height = height;
    batch.clear (false);
    // addQuads puts its quads into the batch and reports whether there is anything to draw. On
    // false the pass ends before textures or blending are touched.
    if (! addQuads (batch))
        return;

    const auto& slot = programs[static_cast<size_t> (thresholdProgram)];
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, textureOf (lookAndFeelManager->cacheEntry (2, true)));
    glActiveTexture (GL_TEXTURE0);
    setProgramUniforms (*slot.uniforms, 0, 1, 2, static_cast<float> (width), 0, 0, 1, static_cast<float> (height), false);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport (0, 0, width, height);
    batch.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, locationsOf (slot));
    glDisable (GL_BLEND);
}

//==================================================================================================
// The frame

void LoudnessAudioProcessorEditor::paintLayers()
{
    if (! overlayImage.isValid())
        return;

    // The framework's drawing sets up and enables its own attributes in the bound vertex array:
    // it gets one of its own, so that the quad batch's array never sees them.
    if (layerVertexArray == 0)
        glGenVertexArrays (1, &layerVertexArray);
    glBindVertexArray (layerVertexArray);

    // The overlay is kept between frames, so it is wiped to transparent first; otherwise the last
    // frame's layers would show through.
    overlayImage.clear (overlayImage.getBounds());
    {
        juce::Graphics g (overlayImage);
        const std::lock_guard<std::mutex> lock (rendererMutex);
        for (auto* renderer : renderers)
        {
            // The saved state keeps one renderer's clip, transform and colour from reaching the
            // next.
            juce::Graphics::ScopedSaveState state (g);
            renderer->paintLayer (g);
        }
    }

    // The 2D layer drew with the framework's own programs and buffers.
    glBindVertexArray (vertexArray);
}

// Draws one frame: bars and composition into buffer 0 or 1, then panel, publication and overlay on
// the way to the window. Each way out after the request is noticed lowers frameRequested or, in a
// capture, leaves it for the next frame.
void LoudnessAudioProcessorEditor::renderFrame()
{
    // The visualisation reads the bound target's engine under the hold: taken before the render
    // mutex, as everywhere (see renderMutex).
    const LoudnessHeldARATarget held (loudnessProcessor);
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    const juce::ScopedNoDenormals noDenormals;

    // Until the editor follows a binding made on another thread, its set may name an engine the
    // host destroyed meanwhile, with its look-and-feel manager: such a frame draws nothing, and
    // answers a request as one that stops early.
    if (held.hasGone (engine))
    {
        frameRequested = false;
        return;
    }

    const auto background = lookAndFeelManager != nullptr ? lookAndFeelManager->backgroundColour() : juce::Colours::black;
    const bool capture = PluginCaptureMode::isCaptureMode();

    // Locks rendererMutex itself. That mutex is not recursive, so this must not be called by code
    // that already holds it.
    const auto publishOnly = [this]
    {
        const std::lock_guard<std::mutex> rendererLock (rendererMutex);
        for (auto* renderer : renderers)
            renderer->publishFrame();
    };

    // A frame that stops early still answers a request (its images stay as they were): the
    // frame writer waits for that answer.
    if (! openGLSupported.load() || lookAndFeelManager == nullptr)
    {
        juce::OpenGLHelpers::clear (background);
        frameRequested = false;
        return;
    }

    prepareRenderTargets();

    const int rtW = renderTargetWidth.load();
    const int rtH = renderTargetHeight.load();

    // Nothing to draw into: the renderers still publish, so their texts and handles move on.
    if (rtW <= 0 || rtH <= 0)
    {
        publishOnly();
        noteGLError();
        ++framesRendered;
        frameRequested = false;
        return;
    }

    glBindVertexArray (vertexArray);
    glDisable (GL_DEPTH_TEST);

    const auto panel = lookAndFeelManager->cacheEntry (1, true);
    const auto meter = lookAndFeelManager->cacheEntry (2, true);
    // A texture id of 0 means the cached picture is not usable in this context. The cache is
    // purged so that a later frame builds it again, and this one shows just the background.
    if (textureOf (panel) == 0 || textureOf (meter) == 0 || ! overlayImage.isValid())
    {
        lookAndFeelManager->purgeCache();
        juce::OpenGLHelpers::clear (background);
        glBindVertexArray (0);
        frameRequested = false;
        return;
    }

    const auto scale = static_cast<double> (openGLContext.getRenderingScale());
    // The window's size in pixels, without the texture limit, so it can be larger than rtW and
    // rtH.
    const int renderW = static_cast<int> (getWidth() * scale);
    const int renderH = static_cast<int> (getHeight() * scale);
    // i is drawn into and o holds the previous frame. OpenGL leaves the result undefined when a
    // pass reads the texture it is writing, hence the two.
    const int i = frameIndex;
    const int o = 1 - i;
    if (hudRect.isEmpty())
        hudRect = { 0.0f, 0.0f, static_cast<float> (rtW), static_cast<float> (rtH) };

    const auto finishFrame = [this]
    {
        // From 0 the fade takes 20 drawn frames to reach 1, and it weights the delta field in
        // setProgramUniforms.
        fadeIn = juce::jmin (fadeIn + 0.05f, 1.0f);
        noteGLError();
        ++framesRendered;

        glBindBuffer (GL_ARRAY_BUFFER, 0);
        glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindVertexArray (0);
    };

    juce::OpenGLHelpers::clear (background);

    // A capture draws only the frames the frame writer asks for, so that each shows the audio
    // processed up to its moment; repaints in between show the last one again.
    if (capture)
    {
        // A capture skips the fade, so its first frames already have the full delta field.
        fadeIn = 1.0f;
        if (! frameRequested.load())
        {
            // Requested frames go through buffer 2, so it still holds the last one.
            blitFramebuffer (2, renderW, renderH, -1);
            finishFrame();
            return;
        }
    }

    // The raster pass: every renderer's bars into frame buffer index, reading their rows of the
    // bucket buffer on unit 0.
    const auto rasterPass = [&] (int index)
    {
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[static_cast<size_t> (index)]);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, textureOf (meter));
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, textureOf (panel));
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindTexture (GL_TEXTURE_BUFFER, bucketTexture);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable (GL_BLEND);
        glViewport (0, 0, rtW, rtH);
        // Rows are counted from 0 again in each raster pass, which keeps a pass on the same row
        // from frame to frame.
        barPassCounter = 0;
        {
            const std::lock_guard<std::mutex> rendererLock (rendererMutex);
            for (auto* renderer : renderers)
                renderer->drawRasterFX (static_cast<int> (textureOf (meter)), static_cast<int> (bucketTexture));
        }
        glDisable (GL_BLEND);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
    };

    // In milk mode the bars go into the previous frame, which the composition then reads back
    // through its delta field: they smear and fade over the frames that follow.
    const bool milk = engine != nullptr && engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    if (milk)
        rasterPass (o);

    // The composition pass into this frame's buffer, over the previous frame's.
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[static_cast<size_t> (i)]);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, textureOf (meter));
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, textureOf (panel));
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, frameTextures[static_cast<size_t> (o)]);
    // Blending is off because the buffer still holds an older frame, which the composition has to
    // replace, not mix with.
    glDisable (GL_BLEND);
    glViewport (0, 0, rtW, rtH);

    const bool fileClosed = audioFile == nullptr || audioFile->getState() == AUDIO_FILE_STATE_CLOSED;
    const bool delta = engine != nullptr
                       && (engine->getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) || engine->getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK)
                           || fileClosed);
    int program = nodeltaProgram;
    if (delta)
        program = juce::jlimit (0, numDeltaPrograms - 1, engine->getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE));
    // A chosen program that is not available falls back to the plain one; if that is missing too,
    // the buffer is cleared below.
    if (! useProgram (program))
        program = nodeltaProgram;

    if (! drawFullScreenQuad (program, rtW, rtH))
        juce::OpenGLHelpers::clear (background);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);

    // Outside milk mode the bars are drawn over the finished composition, so in this frame the
    // delta field does not distort them.
    if (! milk)
        rasterPass (i);

    // Present: the panel blend, the publication and the 2D layer over the frame. Straight onto
    // the window when it is not smaller than the targets and 8-bit; otherwise, and for a
    // requested frame (whose pixels are read from a buffer of ours, not from a window that may
    // lie off screen), through frame buffer 2.
    const bool requested = frameRequested.load();
    const bool blendPanel = engine != nullptr && engine->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1) > 0.0f;
    const bool direct = renderW >= rtW && renderH >= rtH && renderTargetBitDepth <= 8 && ! requested;

    if (direct)
    {
        blitFramebuffer (i, renderW, renderH, -1);
        if (blendPanel)
            drawBlendPass (renderW, renderH, -1);
        publishOnly();
        paintLayers();
        drawTexturePass (textureOf (overlayImage), renderW, renderH, -1, {});
    }
    else
    {
        blitFramebuffer (i, rtW, rtH, 2);
        if (blendPanel)
            drawBlendPass (rtW, rtH, 2);
        // Buffer 2 is bound while publishing, so that whatever a renderer draws there reaches the
        // presented picture and a readback of it.
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[2]);
        publishOnly();
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
        paintLayers();
        drawTexturePass (textureOf (overlayImage), rtW, rtH, 2, {});
        blitFramebuffer (2, renderW, renderH, -1);

        if (requested)
        {
            if (capture)
            {
                const auto& frames = loudnessProcessor.getCaptureFrameWriter();
                if (frames.videoWrite || frames.screenshot)
                    composeCaptureImages();
            }
            else
            {
                const std::lock_guard<std::mutex> captureLock (captureMutex);
                auto& image = captureImages[0];
                // The image is made again when the target size changes. It need not be cleared,
                // because the readback writes each of its pixels.
                if (! image.isValid() || image.getWidth() != rtW || image.getHeight() != rtH)
                    image = juce::Image (juce::Image::ARGB, rtW, rtH, false, juce::SoftwareImageType());
                readbackInto (image, 0, 0);
            }
        }
        // Lowered after the images are complete: requestCaptureFrame returns as soon as it sees
        // this, and its caller may read them at once.
        frameRequested = false;
    }
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, 0);

    // This frame becomes the previous one. A capture repaint returns before this point, so showing
    // the last frame again does not advance the feedback.
    frameIndex = o;
    finishFrame();
}
