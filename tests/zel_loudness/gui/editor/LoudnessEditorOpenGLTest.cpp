// The editor's OpenGL context on a real window (run under xvfb-run): creation, the shader
// programs with their handles, the closing hook and renderer list, and interface swaps while the
// context repaints continuously.

#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
const char* const vertexText = "attribute vec2 position;\n"
                               "uniform vec2 resolution;\n"
                               "void main() { gl_Position = vec4 (position / resolution, 0.0, 1.0); }\n";
const char* const goodFragment = "uniform vec4 foreground;\n"
                                 "void main() { gl_FragColor = foreground; }\n";
const char* const brokenFragment = "void main() { gl_FragColor = undefinedThing; }\n";

bool waitFor (const std::function<bool()>& condition, int limitMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (limitMs);
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

class CountingRenderer : public LoudnessAudioProcessorEditor::Renderer
{
public:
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
    auto* object = new juce::DynamicObject();
    for (const auto& [key, text] : entries)
        object->setProperty (key, text);
    return juce::var (object);
}

struct OpenGLFixture : testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";

        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return editor->getOpenGLVersion() > 0.0f; }));
    }

    void TearDown() override
    {
        editor.reset();
    }

    // Runs job on the render thread with the context current and waits for it.
    void onRenderThread (std::function<void()> job)
    {
        editor->getOpenGLContext().executeOnGLThread ([job] (juce::OpenGLContext&) { job(); }, true);
    }

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};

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
    const auto at = [] (const auto& names, const char* name)
    { return static_cast<size_t> (std::find_if (names.begin(), names.end(), [name] (const char* n) { return juce::String (n) == name; }) - names.begin()); };
    EXPECT_NE (good.attributes->handles[at (A::names, "position")], nullptr);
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
    editor->addRenderer (&renderer);
    EXPECT_EQ (editor->getNumRenderers(), others + 2);

    const auto namedBuilt = [this]
    {
        const std::lock_guard<std::recursive_mutex> lock (editor->getRenderMutex());
        for (int i = 0; i < 5; ++i)
            if (editor->getShaderSlot (LoudnessAudioProcessorEditor::numDeltaPrograms + i).program == nullptr)
                return false;
        return true;
    };

    auto& context = editor->getOpenGLContext();
    context.detach();
    EXPECT_EQ (renderer.closings.load(), 2);
    for (int i = 0; i < LoudnessAudioProcessorEditor::numPrograms; ++i)
    {
        const auto& slot = editor->getShaderSlot (i);
        EXPECT_TRUE (slot.program == nullptr && slot.attributes == nullptr && slot.uniforms == nullptr) << i;
    }

    context.attachTo (*editor);
    EXPECT_TRUE (waitFor (namedBuilt));

    editor->removeRenderer (&renderer);
    EXPECT_EQ (editor->getNumRenderers(), others);
    context.detach();
    EXPECT_EQ (renderer.closings.load(), 2);
    context.attachTo (*editor);
}

TEST_F (OpenGLFixture, InterfaceSwapsDuringContinuousRepaintingFinish)
{
    Loudness other;
    editor->getOpenGLContext().setContinuousRepainting (true);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
    {
        auto* shown = (i % 2 == 0) ? &other : &processor.getLoudnessDefault();
        editor->updateInterfaces (shown, &processor, &processor.getAudioFileDefault(), editor.get());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // A hang guard: a lock-order fault between the message and the render thread never ends.
    EXPECT_LT (elapsed, std::chrono::seconds (60));
    editor->updateInterfaces (&processor.getLoudnessDefault(), &processor, &processor.getAudioFileDefault(), editor.get());
    editor->getOpenGLContext().setContinuousRepainting (false);
    EXPECT_EQ (editor->getInterfaces().engine, &processor.getLoudnessDefault());
}
