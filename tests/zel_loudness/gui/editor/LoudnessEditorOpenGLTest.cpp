// The editor's OpenGL context on a real window (run under xvfb-run): creation, the shader
// programs with their handles, the closing hook and renderer list, and interface swaps while the
// context repaints continuously.

#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeelManager.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/LoudnessTextureSlots.h"

#include "ProgressWait.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Both names have to be used in main, since a linker may drop an unused input and its handle would
// then be absent. Dividing by the resolution scales a position to clip space: 32 over 64 gives
// 0.5.
const char* const vertexText = "attribute vec2 position;\n"
                               "uniform vec2 resolution;\n"
                               "void main() { gl_Position = vec4 (position / resolution, 0.0, 1.0); }\n";
const char* const goodFragment = "uniform vec4 foreground;\n"
                                 "void main() { gl_FragColor = foreground; }\n";
// The text exists under its key but cannot compile, because the identifier is undeclared. That is
// a different failure from a key with no text, and the tests cover both.
const char* const brokenFragment = "void main() { gl_FragColor = undefinedThing; }\n";

// While the context draws frames the awaited state is on its way; when a thousand frames have
// come without it, it never comes.
bool waitFor (const std::function<bool()>& condition, const LoudnessAudioProcessorEditor& editor)
{
    // The wait runs on the message thread itself, so messages that attach or repaint the context
    // get through only while the loop is pumped here, 10 ms at a time between two checks.
    return ProgressWait::until (condition, [&editor] { return editor.getFramesRendered(); },
                                [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }, 1000);
}

class CountingRenderer : public LoudnessAudioProcessorEditor::Renderer
{
public:
    // Atomic because the hook can run on the render thread while the test reads the count on the
    // message thread.
    std::atomic<int> closings { 0 };
    void drawRasterFX (int, int) override {}
    void publishFrame() override {}
    void drawOverlay() override {}
    void paintLayer (juce::Graphics&) override {}
    void releaseGLResources() override { ++closings; }
    void setCaption (const std::string&) override {}
};

juce::var shaderObject (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    // The object is reference counted. The var made from it below takes it over, so no delete is
    // needed.
    auto* object = new juce::DynamicObject();
    for (const auto& [key, text] : entries)
        object->setProperty (key, text);
    return juce::var (object);
}

struct OpenGLFixture : testing::Test
{
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, but TearDown still runs. It then resets an
        // editor that was not created, which does nothing.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";

        // createEditor hands over ownership and returns the base type. The static_cast is
        // unchecked and relies on this processor making this editor class.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        // The context needs a native window to attach to, so the editor goes on the desktop and
        // becomes visible before the wait for a version above zero. If that wait fails, the fatal
        // assertion keeps the test body from running without a context.
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return editor->getOpenGLVersion() > 0.0f; }, *editor));
    }

    void TearDown() override
    {
        editor.reset();
    }

    // Runs job on the render thread with the context current and waits for it.
    void onRenderThread (std::function<void()> job)
    {
        // The final true makes the call block until the job is done. That is why the jobs in these
        // tests may capture locals by reference and the results can be read on the next line.
        editor->getOpenGLContext().executeOnGLThread ([job] (juce::OpenGLContext&) { job(); }, true);
    }

    // Declared before the editor, which is made from it, so that it also outlives the editor on
    // destruction.
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};

// True for a slot whose build failed: the two handle tables exist but hold nothing but nulls. A
// slot without tables does not pass, which is the state expected after the context has closed.
bool allAbsent (const LoudnessAudioProcessorEditor::ShaderSlot& slot)
{
    if (slot.attributes == nullptr || slot.uniforms == nullptr)
        return false;
    for (const auto& handle : slot.attributes->handles)
        if (handle != nullptr)
            return false;
    for (const auto& handle : slot.uniforms->handles)
        if (handle != nullptr)
            return false;
    return true;
}
} // namespace

TEST_F (OpenGLFixture, TheContextIsACoreProfileOfAtLeast32)
{
    EXPECT_TRUE (editor->isOpenGLSupported());
    // Versions are held as ten times the major number plus the minor, so 32 means 3.2.
    EXPECT_GE (editor->getOpenGLVersion(), 32.0f);
    EXPECT_GT (editor->getMaxTextureSize(), 0);
}

TEST_F (OpenGLFixture, ABrokenFragmentGivesOneNullProgramLoggedOnceWhileTheOthersBuild)
{
    editor->setShaderTexts (shaderObject ({ { "good", goodFragment }, { "broken", brokenFragment } }), vertexText);

    LoudnessAudioProcessorEditor::ShaderSlot good, broken, missing;
    onRenderThread ([&]
                    {
                        editor->buildShaderProgram (good.program, good.attributes, good.uniforms, "good");
                        editor->buildShaderProgram (broken.program, broken.attributes, broken.uniforms, "broken");
                        // The second attempt at the same broken key must not add a log entry. The
                        // three failing builds therefore count as two: one for "broken" and one
                        // for "absentKey".
                        editor->buildShaderProgram (broken.program, broken.attributes, broken.uniforms, "broken");
                        editor->buildShaderProgram (missing.program, missing.attributes, missing.uniforms, "absentKey");
                    });

    EXPECT_EQ (broken.program, nullptr);
    EXPECT_TRUE (allAbsent (broken));
    EXPECT_EQ (missing.program, nullptr);
    EXPECT_TRUE (allAbsent (missing));
    EXPECT_EQ (editor->getNumShaderFailuresLogged(), 2);

    ASSERT_NE (good.program, nullptr);
    using A = LoudnessAudioProcessorEditor::ShaderAttributes;
    using U = LoudnessAudioProcessorEditor::ShaderUniforms;
    // Turns a name into its position in the names table, which is also its position in the
    // handles. The comparison goes through juce::String because comparing the char pointers would
    // compare addresses. A name missing from the table would give the table's size, one past the
    // last handle, so ask for listed names.
    const auto at = [] (const auto& names, const char* name)
    { return static_cast<size_t> (std::find_if (names.begin(), names.end(), [name] (const char* n) { return juce::String (n) == name; }) - names.begin()); };
    EXPECT_NE (good.attributes->handles[at (A::names, "position")], nullptr);
    // The program links, yet this handle is null, because neither shader declares the attribute.
    // The same goes for mousePos below, while position, resolution and foreground are declared and
    // used.
    EXPECT_EQ (good.attributes->handles[at (A::names, "texcoord")], nullptr);
    EXPECT_NE (good.uniforms->handles[at (U::names, "resolution")], nullptr);
    EXPECT_NE (good.uniforms->handles[at (U::names, "foreground")], nullptr);
    EXPECT_EQ (good.uniforms->handles[at (U::names, "mousePos")], nullptr);

    // GL objects go on the render thread.
    onRenderThread ([&]
                    {
                        good = {};
                        broken = {};
                        missing = {};
                    });
}

TEST_F (OpenGLFixture, ReattachingRebuildsTheNamedProgramsAndClosingTellsTheRenderers)
{
    std::vector<std::pair<const char*, const char*>> entries;
    // The named keys share one valid fragment, so that no rebuild after the reattachment can fail
    // because of its text.
    for (const char* key : LoudnessAudioProcessorEditor::namedShaderKeys)
        entries.emplace_back (key, goodFragment);
    auto* object = new juce::DynamicObject();
    for (const auto& [key, text] : entries)
        object->setProperty (key, text);
    editor->setShaderTexts (juce::var (object), vertexText);

    // Beside the editor's own visualisation.
    const int others = editor->getNumRenderers();
    CountingRenderer renderer;
    editor->addRenderer (&renderer);
    // Added twice on purpose: the list keeps duplicates, so the renderer counts as two entries and
    // hears a closing twice.
    editor->addRenderer (&renderer);
    EXPECT_EQ (editor->getNumRenderers(), others + 2);

    const auto namedBuilt = [this]
    {
        // After attaching, the render thread fills the slots while this poll reads them from the
        // message thread, so the read needs the render mutex.
        const std::lock_guard<std::recursive_mutex> lock (editor->getRenderMutex());
        // The named programs sit directly after the delta programs, so the first one has the index
        // numDeltaPrograms.
        for (int i = 0; i < 5; ++i)
            if (editor->getShaderSlot (LoudnessAudioProcessorEditor::numDeltaPrograms + i).program == nullptr)
                return false;
        return true;
    };

    auto& context = editor->getOpenGLContext();
    // Detaching returns once the render thread has finished with the context. The closings and the
    // slots can therefore be read below without waiting or locking.
    context.detach();
    EXPECT_EQ (renderer.closings.load(), 2);
    for (int i = 0; i < LoudnessAudioProcessorEditor::numPrograms; ++i)
    {
        const auto& slot = editor->getShaderSlot (i);
        // Closing drops the handle tables along with the program, whereas a failed build leaves
        // tables filled with nulls.
        EXPECT_TRUE (slot.program == nullptr && slot.attributes == nullptr && slot.uniforms == nullptr) << i;
    }

    context.attachTo (*editor);
    EXPECT_TRUE (waitFor (namedBuilt, *editor));

    // One removal takes out both entries. It also has to happen before the test ends, because the
    // renderer is a local and is destroyed before the editor.
    editor->removeRenderer (&renderer);
    EXPECT_EQ (editor->getNumRenderers(), others);
    context.detach();
    // Still the two closings from the first detach: a removed renderer hears nothing of this one.
    EXPECT_EQ (renderer.closings.load(), 2);
    context.attachTo (*editor);
}

TEST_F (OpenGLFixture, InterfaceSwapsDuringContinuousRepaintingFinish)
{
    Loudness other;
    editor->getOpenGLContext().setContinuousRepainting (true);

    // A lock-order fault between the message and the render thread never ends: the guard ends
    // the run once the swaps stop, however slowly a loaded machine makes them.
    std::atomic<std::int64_t> swaps { 0 };
    {
        // The callback reads a count that the loop raises, hence the atomic. The inner block ends
        // the guard with the last swap, since the count stands still from then on and would look
        // like a stall.
        const ProgressWait::StallWatchdog guard ("interface swaps during continuous repainting", [&swaps] { return swaps.load(); });
        for (int i = 0; i < 200; ++i)
        {
            // Even passes show the local engine and odd passes the processor's own, so each pass
            // is a real change of engine.
            auto* shown = (i % 2 == 0) ? &other : &processor.getLoudnessDefault();
            editor->updateInterfaces (shown, &processor, &processor.getAudioFileDefault(), editor.get());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            ++swaps;
        }
    }
    // The local engine is destroyed before the fixture's editor, so the editor must point back at
    // the processor's engine before the test returns.
    editor->updateInterfaces (&processor.getLoudnessDefault(), &processor, &processor.getAudioFileDefault(), editor.get());
    editor->getOpenGLContext().setContinuousRepainting (false);
    EXPECT_EQ (editor->getInterfaces().engine, &processor.getLoudnessDefault());
}

// The two functions are static, so this test needs neither the fixture nor a display.
TEST (OpenGLVersion, BelowTwoPointOneTheEditorDoesNotDraw)
{
    using Editor = LoudnessAudioProcessorEditor;
    EXPECT_FALSE (Editor::isSupportedOpenGLVersion ("2.0 Mesa 22.3.6"));
    EXPECT_TRUE (Editor::isSupportedOpenGLVersion ("2.1 Mesa 22.3.6"));
    // Parsing expects the number at the start. This text begins with a word and parses to 0, as
    // the last check shows, which is below the limit of 21 although it names 3.2.
    EXPECT_FALSE (Editor::isSupportedOpenGLVersion ("OpenGL ES 3.2 Mesa"));
    EXPECT_FALSE (Editor::isSupportedOpenGLVersion (""));
    EXPECT_EQ (Editor::parseOpenGLVersion ("4.5 (Core Profile) Mesa 22.3.6"), 45.0f);
    // The part after the second dot is ignored: 4 times 10 plus 6 gives 46.
    EXPECT_EQ (Editor::parseOpenGLVersion ("4.6.0 NVIDIA 535.1"), 46.0f);
    EXPECT_EQ (Editor::parseOpenGLVersion ("OpenGL ES 3.2"), 0.0f);
}

TEST_F (OpenGLFixture, TwoQuadsOfABatchLandOnTheirPixelsAndTheBuffersOnlyGrow)
{
    constexpr int width = 64, height = 32;
    std::vector<juce::uint8> pixels (static_cast<size_t> (width * height * 4));
    // Three pairs of vertex and index capacity in bytes, one pair after each draw.
    std::array<GLsizeiptr, 6> capacities {};
    juce::String error;

    onRenderThread ([&]
    {
        using namespace juce::gl;
        auto& context = editor->getOpenGLContext();
        juce::OpenGLShaderProgram program (context);
        // The shaders use the older attribute and varying syntax, which the translation helpers
        // adapt to the core profile. The chain stops at the first failing step, so the error text
        // belongs to that step.
        const bool built =
            program.addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (
                "attribute vec2 position;\n attribute vec4 colorAttr;\n varying vec4 colour;\n"
                "void main() { colour = colorAttr; gl_Position = vec4 (position, 0.0, 1.0); }\n"))
            && program.addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (
                "varying vec4 colour;\n void main() { gl_FragColor = colour; }\n"))
            && program.link();
        if (! built)
        {
            error = program.getLastError();
            // Nothing has been generated at this point, so leaving early has no GL names to
            // delete.
            return;
        }

        // Drawing goes into a texture of its own, so the window's size and contents have no
        // influence on the pixels read back.
        GLuint frameBuffer = 0, texture = 0, vertexArray = 0, buffers[2] {};
        glGenFramebuffers (1, &frameBuffer);
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport (0, 0, width, height);
        // With blending off, a covered pixel takes exactly the quad's colour, which allows the
        // exact comparisons below.
        glDisable (GL_BLEND);
        glClearColor (0, 0, 0, 0);
        glClear (GL_COLOR_BUFFER_BIT);
        // A core profile does not draw without a bound vertex array object.
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (2, buffers);
        program.use();

        GLQuadBatch::Locations locations;
        locations[0] = static_cast<GLuint> (glGetAttribLocation (program.getProgramID(), "position"));
        locations[1] = static_cast<GLuint> (glGetAttribLocation (program.getProgramID(), "colorAttr"));

        // Red over the lower left quarter, green over the upper right (GL rows count upwards).
        GLQuadBatch batch;
        // The vertex shader passes positions through unchanged, so the batch itself must turn
        // pixels into clip coordinates from this size. In 64 by 32, the pixel corner (32, 16)
        // becomes (0, 0).
        batch.width = width;
        batch.height = height;
        batch.addQuad (0.0f, 0.0f, 32.0f, 16.0f, juce::Colours::red, 0, 0.0f, 0.0f);
        // Written as a number because juce::Colours::green is a darker green, not the full
        // channel.
        batch.addQuad (32.0f, 16.0f, 32.0f, 16.0f, juce::Colour (0xff00ff00), 1, 0.0f, 0.0f);
        GLsizeiptr vertexCapacity = 0, indexCapacity = 0;
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, locations);
        capacities[0] = vertexCapacity;
        capacities[1] = indexCapacity;
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        // Rows arrive bottom first, and 64 pixels of four bytes make 256 bytes a row, so the
        // alignment of 4 adds no padding.
        glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

        batch.clear (false);
        // One quad needs 4 vertices and 6 indices, half of what the buffers already hold, so both
        // capacities must stay as they are.
        batch.addQuad (0.0f, 0.0f, 8.0f, 8.0f, juce::Colours::blue, 2, 0.0f, 0.0f);
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, locations);
        capacities[2] = vertexCapacity;
        capacities[3] = indexCapacity;
        // Drawing does not empty the batch: these three join the blue quad already in it, which
        // makes four quads with 16 vertices and 24 indices.
        for (int q = 0; q < 3; ++q)
            batch.addQuad (0.0f, 0.0f, 8.0f, 8.0f, juce::Colours::blue, 3 + q, 0.0f, 0.0f);
        batch.draw (buffers[0], buffers[1], vertexCapacity, indexCapacity, locations);
        capacities[4] = vertexCapacity;
        capacities[5] = indexCapacity;

        // The editor goes on drawing with this context after the job, so the bindings are released
        // before the names are deleted.
        glBindVertexArray (0);
        glDeleteBuffers (2, buffers);
        glDeleteVertexArrays (1, &vertexArray);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &frameBuffer);
        glDeleteTextures (1, &texture);
    });
    ASSERT_TRUE (error.isEmpty()) << error;

    const auto at = [&] (int x, int y)
    {
        // Four bytes a pixel, row by row: (8, 4) starts at byte (4 * 64 + 8) * 4 = 1056.
        const auto* p = pixels.data() + (static_cast<size_t> (y) * width + static_cast<size_t> (x)) * 4;
        return juce::Colour (p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ (at (8, 4), juce::Colours::red);
    // The last pixel of the red quad, and (32, 16) below is the first of the green one. Together
    // they show that the edges are exact to the pixel. The two transparent checks after them cover
    // the quarters that no quad touches.
    EXPECT_EQ (at (31, 15), juce::Colours::red);
    EXPECT_EQ (at (48, 28), juce::Colour (0xff00ff00));
    EXPECT_EQ (at (32, 16), juce::Colour (0xff00ff00));
    EXPECT_EQ (at (48, 4), juce::Colour (0x00000000));
    EXPECT_EQ (at (8, 28), juce::Colour (0x00000000));

    // Eight vertices of 60 bytes and twelve indices; one quad fits in place; four grow them.
    EXPECT_EQ (capacities[0], 8 * 60);
    EXPECT_EQ (capacities[1], 12 * 4);
    EXPECT_EQ (capacities[2], 8 * 60);
    EXPECT_EQ (capacities[3], 12 * 4);
    EXPECT_EQ (capacities[4], 16 * 60);
    EXPECT_EQ (capacities[5], 24 * 4);
}

TEST_F (OpenGLFixture, EachTextureSlotTakesTheFileItsOwnSettingTurnsOn)
{
    const ScopedTempFolder folder ("zel-texture-slots");
    const auto file = folder.file ("orange.png");
    {
        juce::Image picture (juce::Image::RGB, 64, 64, false, juce::SoftwareImageType());
        picture.clear (picture.getBounds(), juce::Colours::orange);
        // The stream is closed at the end of this block, so the file is complete before a setting
        // points to it.
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, stream));
    }

    // The background setting on; the meter setting names the file but stays off.
    LoudnessGlobals::setTextureFilename (LoudnessGlobals::textureBackground, file.getFullPathName());
    LoudnessGlobals::setTextureExternal (LoudnessGlobals::textureBackground, true);
    LoudnessGlobals::setTextureFilename (LoudnessGlobals::textureMeter, file.getFullPathName());
    LoudnessGlobals::setTextureExternal (LoudnessGlobals::textureMeter, false);
    // These settings are global to the test process. The guard puts them back even if a later
    // assertion leaves the test early.
    const juce::ScopeGuard restore { []
    {
        for (const int texture : { LoudnessGlobals::textureBackground, LoudnessGlobals::textureMeter })
        {
            LoudnessGlobals::setTextureFilename (texture, {});
            LoudnessGlobals::setTextureExternal (texture, false);
        }
    } };

    // Held by pointer so that the job below can destroy it on the render thread, where the context
    // of its textures is current.
    auto manager = std::make_unique<PluginLookAndFeelManager>();
    // Without a current context nothing is offered.
    EXPECT_FALSE (LoudnessTextureSlots::apply (*manager));
    EXPECT_FALSE (manager->cacheEntry (0, false).isValid());

    bool first = false, second = false;
    juce::Colour background, meter;
    onRenderThread ([&]
    {
        first = LoudnessTextureSlots::apply (*manager);
        second = LoudnessTextureSlots::apply (*manager);
        // The file is 64 by 64, and reading outside an image gives a transparent colour. Finding
        // orange at (500, 500) therefore shows that the cached entry is larger than the file and
        // covered by it.
        background = manager->cacheEntry (0, false).getPixelAt (500, 500);
        meter = manager->cacheEntry (2, false).getPixelAt (500, 500);
        manager.reset();
    });
    EXPECT_TRUE (first);
    // Unchanged settings change nothing.
    EXPECT_FALSE (second);
    EXPECT_EQ (background, juce::Colours::orange);

    const auto embedded = PluginLookAndFeelManager::embeddedTexture (2);
    const auto builtIn = juce::ImageFileFormat::loadFrom (embedded.data, static_cast<size_t> (embedded.size));
    // The meter's setting names the orange file but is off, so its entry must still match the
    // embedded picture. The cached pixel is expected to be opaque, hence the alpha of 255 on the
    // decoded one.
    EXPECT_EQ (meter, builtIn.getPixelAt (500, 500).withAlpha (static_cast<juce::uint8> (255)));
}
