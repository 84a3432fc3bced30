#pragma once

// The product's editor: the component the host (or the stand-alone window) shows for a
// LoudnessAudioProcessor, and the interface manager of its window. It owns the content (the GUI
// root, or with "--unit-tests" the self-test table, which then starts the self-test run), the
// OpenGL context with the GL objects the visualisation draws with, and the list of renderers
// that draw into its frame. It sizes itself from the UI scale, stores its size in the processor,
// answers keyboard shortcuts and turns refresh requests into coalesced command messages.
//
// Threads: the message thread, except the three OpenGL hooks and the shader building, which run
// on the context's render thread. The render mutex is held there for context creation and for
// every frame, and on the message thread while the interface set is swapped. The framework runs
// a frame with the message-manager lock held while components repaint, so the message thread
// never runs a nested loop, nor waits for the render thread, while it holds the render mutex.

#include "PluginTests/PluginTestGui.h"
#include "engine/LoudnessInterfaceManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessGui;

class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::AudioProcessorEditorARAExtension,
                                     public LoudnessInterfaceManager,
                                     public juce::FileDragAndDropTarget,
                                     public juce::OpenGLRenderer
{
public:
    // Draws into the editor's OpenGL frame; the frame renderer calls everything but
    // contextClosing, which the editor calls before its context goes.
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        virtual void drawRasterFX (int width, int height) = 0;
        virtual void advanceFrame() = 0;
        virtual void drawOverlay() = 0;
        virtual void drawComponentLayer() = 0;
        virtual void contextClosing() = 0;
        virtual void setText (const juce::String& text) = 0;
    };

    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 576;
    static constexpr int numDeltaPrograms = 6;
    static constexpr int numRasterPrograms = 4;
    static constexpr int numPrograms = numDeltaPrograms + 5 + numRasterPrograms;

    // The vertex attributes and uniforms a program may use; absent (null) when the linked
    // program has no active one of that name.
    struct ShaderAttributes
    {
        static const std::array<const char*, 7> names;
        std::array<std::unique_ptr<juce::OpenGLShaderProgram::Attribute>, 7> handles;
        ShaderAttributes (juce::OpenGLShaderProgram* program);
    };

    struct ShaderUniforms
    {
        static const std::array<const char*, 20> names;
        std::array<std::unique_ptr<juce::OpenGLShaderProgram::Uniform>, 20> handles;
        ShaderUniforms (juce::OpenGLShaderProgram* program);
    };

    struct ShaderSlot
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        std::unique_ptr<ShaderAttributes> attributes;
        std::unique_ptr<ShaderUniforms> uniforms;
    };

    // The keys of the five named programs in the "shaders" object.
    static const std::array<const char*, 5> namedShaderKeys;

    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& owner, int storedWidth, int storedHeight);
    ~LoudnessAudioProcessorEditor() override;

    // Under the render mutex: the new set (engine, its look-and-feel manager, processor, audio
    // file, editor and, with a GUI root, its standard GUI and controls) reaches every observer.
    // Images of a replaced look-and-feel manager made for this context are released on the
    // render thread, without waiting.
    void updateInterfaces (Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                           LoudnessAudioProcessorEditor* editor);

    // Applies the UI scale (2.0 or 1.0 in a capture run) and the size; -1 in a dimension keeps
    // the size unless the scale changed, and then means the default size.
    void updateScale (int width, int height);
    void setupResizing (int minWidth, int minHeight);
    float getCurrentScale() const noexcept { return currentScale; }

    // Asks for a page refresh (with page) and a header refresh: each command message is posted
    // only while its flag was clear, and the first of them to arrive forwards one command (1 when
    // a page refresh was asked for, else 0). Any thread.
    void postUpdateCommands (bool page = true);
    bool isPageRefreshPending() const noexcept { return pageRefreshFlag.load(); }
    bool isHeaderRefreshPending() const noexcept { return headerRefreshFlag.load(); }

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleCommandMessage (int id) override;

    // Drops are declined; a drop that arrives anyway is queued and handled as command 4.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Whether "--unit-tests" is on the process command line; read once per process.
    static bool unitTestsRequested();

    PluginTestGui* getTestGui() const noexcept { return testGui.get(); }
    LoudnessGui* getGui() const noexcept { return gui.get(); }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    std::recursive_mutex& getRenderMutex() noexcept { return renderMutex; }

    //==============================================================================================
    // OpenGL (render thread)

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void addRenderer (Renderer* renderer);
    void removeRenderer (Renderer* renderer);
    int getNumRenderers();

    // The shader texts programs are built from: the "shaders" object and the vertex text.
    void setShaderTexts (const juce::var& shaders, const juce::String& vertexText);

    // Builds one program from the fragment text under fragmentKey and the vertex text; a failed
    // compile or link leaves the program null (logged once per key) with every handle absent.
    void buildShaderProgram (std::unique_ptr<juce::OpenGLShaderProgram>& program,
                             std::unique_ptr<ShaderAttributes>& attributes, std::unique_ptr<ShaderUniforms>& uniforms,
                             const juce::String& fragmentKey);

    // Builds the five named programs from the shader texts.
    void loadShaders();

    // The programs: six delta, the five named, four raster.
    ShaderSlot& getShaderSlot (int index) { return programs[static_cast<size_t> (index)]; }

    bool isOpenGLSupported() const noexcept { return openGLSupported.load(); }
    float getOpenGLVersion() const noexcept { return openGLVersion.load(); }
    int getMaxTextureSize() const noexcept { return maxTextureSize.load(); }

    // Version times ten from a GL_VERSION text ("3.3 (Core Profile) Mesa" gives 33); 0 for a
    // text without a leading number.
    static float parseOpenGLVersion (const juce::String& text);

    // Number of times a shader failure was logged.
    int getNumShaderFailuresLogged() const noexcept { return shaderFailuresLogged.load(); }

private:
    bool checkOpenGLSupport();
    void handleDrops();
    bool handleTransportKey (const juce::KeyPress& key);

    LoudnessAudioProcessor& loudnessProcessor;
    juce::OpenGLContext openGLContext;
    std::recursive_mutex renderMutex;
    std::mutex rendererMutex;
    std::vector<Renderer*> renderers;
    juce::StringArray pendingDrops;

    std::atomic<bool> openGLSupported { false };
    std::atomic<float> openGLVersion { 0.0f };
    std::atomic<int> maxTextureSize { 0 };
    std::array<ShaderSlot, numPrograms> programs;
    juce::var shaderTexts;
    juce::String vertexShaderText;
    std::set<juce::String> failedShaderKeys;
    std::atomic<int> shaderFailuresLogged { 0 };

    std::unique_ptr<PluginTestGui> testGui;
    std::unique_ptr<LoudnessGui> gui;
    juce::Component* content = nullptr;
    std::atomic<bool> pageRefreshFlag { false };
    std::atomic<bool> headerRefreshFlag { false };
    float currentScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};
