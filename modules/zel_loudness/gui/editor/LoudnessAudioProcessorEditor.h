#pragma once

// The product's editor: the component the host (or the stand-alone window) shows for a
// LoudnessAudioProcessor, and the interface manager of its window. It owns the content (the GUI
// root, or with "--unit-tests" the installed self-test run's table, on which the run then
// starts), the OpenGL context with the GL objects the visualisation draws with, and the list of
// renderers that draw into its frame. It sizes itself from the UI scale, stores its size in the
// processor, answers keyboard shortcuts and turns refresh requests into coalesced command
// messages.
//
// Threads: the message thread, except the three OpenGL hooks and the shader building, which run
// on the context's render thread. A frame and the context's closing leave alone an engine the set
// still names after the host destroyed it (before the editor followed); its look-and-feel
// manager stays until the editor follows. The render mutex is held there for context creation and for
// every frame, and on the message thread while the interface set is swapped. The framework runs
// a frame with the message-manager lock held while components repaint, so the message thread
// never runs a nested loop, nor waits for the render thread, while it holds the render mutex.

#include "gui/visualization/GLQuadBatch.h"
#include "engine/LoudnessInterfaceManager.h"
#include "processor/LoudnessProcessorEditor.h"
#include "gui/visualization/LoudnessBarPassRecord.h"
#include "standalone/PluginCaptureCamera.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessGui;
class PluginLookAndFeelManager;
class VisualizerGui;
class LoudnessVisualizationComponent;

class LoudnessAudioProcessorEditor : public LoudnessProcessorEditor,
                                     public juce::AudioProcessorEditorARAExtension,
                                     public LoudnessInterfaceManager,
                                     public juce::FileDragAndDropTarget,
                                     public juce::OpenGLRenderer
{
public:
    // Draws into the editor's OpenGL frame. The frame calls, for every registered renderer in
    // list order and under the renderer-list mutex: drawRasterFX in the raster pass, publishFrame
    // once the frame's bars are drawn, paintLayer in the 2D pass, and releaseGLResources while
    // the context closes.
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        virtual void drawRasterFX (int sourceTexture, int bufferTexture) = 0;
        virtual void publishFrame() = 0;
        virtual void drawOverlay() = 0;
        virtual void paintLayer (juce::Graphics& g) = 0;
        virtual void releaseGLResources() {}
        virtual void setCaption (const std::string& text) = 0;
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

    enum Attribute
    {
        attributePosition, attributeColour, attributeTexcoord, attributeRect, attributeTextureRow,
        attributeBucketCount, attributeBucketOffset
    };

    enum Uniform
    {
        uniformResolution, uniformHud, uniformCenter, uniformRectOverscan, uniformRectInner, uniformRectOuter,
        uniformBackground, uniformForeground, uniformSourceTexture, uniformPanelTexture, uniformMeterTexture,
        uniformThemeParam, uniformMousePos, uniformBandBounds, uniformBandColor, uniformTraceParam,
        uniformDeltaFieldWeight, uniformDeltaFieldParam, uniformShaderParam, uniformPanelParam
    };

    // Slots of the program list: six delta programs, the five named ones, four raster programs.
    static constexpr int nodeltaProgram = numDeltaPrograms;
    static constexpr int overlayProgram = numDeltaPrograms + 3;
    static constexpr int panelProgram = numDeltaPrograms + 4;
    static constexpr int firstRasterProgram = numDeltaPrograms + 5;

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

    // The processors make their editors of this class from now on.
    static void installAsProcessorEditor() noexcept;

    // Under the document's target hold and the render mutex: the new set (engine, its
    // look-and-feel manager, processor, audio file, editor and, with a GUI root, its standard GUI
    // and controls) reaches every observer. Images of a replaced look-and-feel manager made for
    // this context are released on the render thread, without waiting. An engine the set names
    // that went with its target before this followed (LoudnessHeldARATarget::hasGone) is handed
    // on as gone: nobody leaves its listener lists or releases its manager's images, which went
    // with it.
    void updateInterfaces (Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                           LoudnessAudioProcessorEditor* editor);

    // Message thread: the editor shows what its processor now drives (the bound target's engine
    // and file, or the processor's own). Asked for while the GUI is being built or while the
    // editor tells its observers of a set, it follows as soon as that is done.
    void followProcessor() override;

    // Under the document's target hold: act runs on shown only while that is the engine the
    // processor drives, which then stays for the call. Until the editor follows a binding made on
    // another thread, the controls' edits and a running update check's notices go nowhere.
    bool actOnEngine (Loudness* shown, const std::function<void (Loudness&)>& act) override;

    // Applies the UI scale (2.0 or 1.0 in a capture run) and the size; -1 in a dimension keeps
    // the size unless the scale changed, and then means the default size.
    void updateScale (int width, int height);
    void setupResizing (int minWidth, int minHeight);
    float getCurrentScale() const noexcept { return currentScale; }

    // Asks for a page refresh (with page) and a header refresh: each command message is posted
    // only while its flag was clear, and the first of them to arrive forwards one command (1 when
    // a page refresh was asked for, else 0). Any thread.
    void postUpdateCommands (bool page = true) override;
    bool isPageRefreshPending() const noexcept { return pageRefreshFlag.load(); }
    bool isHeaderRefreshPending() const noexcept { return headerRefreshFlag.load(); }

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    // The pointer over the editor or any of its children, kept for the programs' "mousePos".
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    // The pointer as the programs get it: render-target pixels, origin at the bottom left.
    juce::Point<float> getMousePosUniform() const noexcept;
    // 0/1 the refreshes, 3 the slot buttons, 4 queued drops, 5 followProcessor.
    void handleCommandMessage (int id) override;

    // Drops are declined; a drop that arrives anyway is queued and handled as command 4.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Whether "--unit-tests" is on the process command line; read once per process.
    static bool unitTestsRequested();

    // The self-test run's table, in a "--unit-tests" run with a self-test run installed.
    juce::Component* getTestTable() const noexcept { return testTable.get(); }
    LoudnessGui* getGui() const noexcept { return gui.get(); }
    // The editor's own visualisation host (none in a self-test run).
    VisualizerGui* getVisualizerGui() const noexcept { return visualizerGui.get(); }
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

    // Builds all fifteen programs from the shader texts: those handed in, else the preset
    // store's "shaders" object.
    void loadShaders();

    // The programs: six delta, the five named, four raster.
    ShaderSlot& getShaderSlot (int index) { return programs[static_cast<size_t> (index)]; }

    bool isOpenGLSupported() const noexcept { return openGLSupported.load(); }
    float getOpenGLVersion() const noexcept { return openGLVersion.load(); }
    int getMaxTextureSize() const noexcept { return maxTextureSize.load(); }

    // Version times ten from a GL_VERSION text ("3.3 (Core Profile) Mesa" gives 33); 0 for a
    // text without a leading number.
    static float parseOpenGLVersion (const juce::String& text);
    // Whether a context of that GL_VERSION text is new enough for the editor's drawing (2.1).
    static bool isSupportedOpenGLVersion (const juce::String& text);

    // Number of times a shader failure was logged.
    int getNumShaderFailuresLogged() const noexcept { return shaderFailuresLogged.load(); }

    //==============================================================================================
    // The frame (render thread, under the render mutex)

    // (Re)builds the frame buffers, the bucket buffer, the geometry and the overlay image when the
    // size, the bit depth or the context's cached pictures changed; offers the texture slots their
    // pictures on every call. A frame of size 0 releases the targets and builds nothing.
    void prepareRenderTargets();

    // Draws one frame: the composition pass and the renderers' bars into the frame buffer of
    // this frame, the copy to the window, the renderers' publication and 2D layer over it.
    void renderFrame();

    // Copies frame buffer sourceIndex scaled into (0, 0, width, height) of frame buffer
    // destinationIndex, or of the bound draw frame buffer for -1.
    void blitFramebuffer (int sourceIndex, int width, int height, int destinationIndex);

    // The uniforms of a visualisation program (absent ones skipped), for a pass of W x H pixels.
    void setProgramUniforms (const ShaderUniforms& set, int unitA, int unitB, int unitC, float W, float e, float f,
                             float g, float H, bool flag);

    // One pane's bars: uploads its attributes into the next row of the bucket buffer (no more
    // than a row holds) and draws its quad with the raster program of its kind. A frame with more
    // passes than rows skips the surplus; a pass without attributes to upload takes no row.
    void drawBarPass (const LoudnessBarPassRecord& record);

    // Full-screen passes of the panel program (blended) and the overlay program over texture.
    // The program over the whole target with the batch's full-screen quad; false, drawing nothing,
    // when it did not link.
    bool drawFullScreenQuad (int program, int width, int height);
    void drawBlendPass (int width, int height, int framebufferIndex);
    void drawTexturePass (GLuint texture, int width, int height, int framebufferIndex,
                          const std::function<void (int)>& callback);

    // One quad of colour over rect (render-target pixels) with the overlay program.
    void drawOverlayQuad (juce::Rectangle<float> rect, juce::Colour colour);

    // The threshold program's quads that addQuads puts into the batch (render-target pixels),
    // blended over the frame in the theme's meter texture; addQuads answers whether it added any.
    // Nothing without the program.
    void drawThresholdQuads (const std::function<bool (GLQuadBatch&)>& addQuads);

    int getRenderTargetWidth() const noexcept { return renderTargetWidth.load(); }
    int getRenderTargetHeight() const noexcept { return renderTargetHeight.load(); }
    // Texels of one bucket-buffer row, and how many rows (bar passes) a frame has.
    int getBucketRowTexels() const noexcept { return bucketRowTexels; }
    int getBarPassLimit() const noexcept { return barPassLimit; }
    int getBarPassCounter() const noexcept { return barPassCounter; }

    // The bookkeeping of drawBarPass without the GL: the row the pass takes (-1 for none: no
    // attributes to upload, or the frame's rows are used up), how many columns it may upload
    // and draw, and whether it must upload. A pass that skips its upload still uploads when its
    // row last held another buffer.
    struct BarPassRow
    {
        int row = -1;
        int columns = 0;
        bool upload = false;
    };
    BarPassRow takeBarPassRow (const LoudnessBarPassRecord& record);

    // Sizes the bucket rows for a frame of width x height, within maxTexels of the buffer
    // texture; the frame's pass counter restarts.
    void configureBucketRows (int width, int height, int maxTexels);
    void resetBarPassCounter() noexcept { barPassCounter = 0; }
    std::int64_t getFramesRendered() const noexcept { return framesRendered.load(); }
    // The frame buffer the next drawn frame draws into (0 or 1). Render thread, or with the
    // render mutex held.
    int getFrameIndex() const noexcept { return frameIndex; }
    // The first GL error a frame met (0 for none), kept until it is read.
    GLenum takeFrameGLError() noexcept { return frameGLError.exchange (0); }

    // Worst case of bar passes in one frame: 8 channels x 3 lanes x live and stored snapshot x
    // two views, and the transfer strip and placeholders on top.
    static constexpr int maxBarPasses = 8 * 3 * 2 * 2 + 16;

    // Asks the next frame to draw through the composition buffer and copy its pixels (opaque,
    // top row first) into capture image 0, and in capture mode to compose every layout's image;
    // they are ready once isFrameRequested turns false. Every frame answers a request, also one
    // that stops early (and then leaves the images as they were).
    void requestFrameCapture() noexcept { frameRequested = true; }
    bool isFrameRequested() const noexcept { return frameRequested.load(); }
    // A copy of the capture image of a layout (0 normal, 1 to 4 the product layouts); invalid
    // for a layout that has none.
    juce::Image getCaptureImage (int layout = 0);

    // Whether frames can be asked for: the context is attached and the editor is on a desktop
    // window (off it, the context never renders).
    bool canRenderCaptureFrames() const;
    // The frame writer's request: asks for one frame and waits, with no lock held, until it has
    // been rendered (on the message thread running the message loop 1 ms at a time, elsewhere
    // sleeping). True at once when no frame can be rendered; false when the frame did not come
    // within the time-out.
    bool requestCaptureFrame();
    void setCaptureFrameTimeout (int milliseconds) noexcept { captureFrameTimeoutMs = milliseconds; }

    // The capture composition's pieces, pure functions on software images.
    // The layouts' image sizes; layout 0 from the capture window's border at scale.
    static juce::Point<int> captureLayoutSize (int layout, juce::BorderSize<int> border, int editorWidth,
                                               int editorHeight, float scale);
    // Where the camera's view centre lands vertically in a product layout, as a share of the
    // editor-sized area.
    static float captureViewFactor (int layout) noexcept;
    // The editor's opacity in frame f of T with a background sequence of n pictures (0: none).
    static float captureFade (std::uint32_t frame, std::uint32_t totalFrames, int backgroundFrameCount) noexcept;
    // The background sequence's picture of frame f: 000001.png for the first, below the working
    // directory unless folder is absolute.
    static juce::File captureBackgroundFile (const std::string& folder, std::uint32_t frame, int backgroundFrameCount);
    // The transform from capture image 0 (frameSize) to a product layout of layoutSize: the view
    // (in image-0 pixels) zoomed into the editor-sized area centred in the layout, its centre at
    // the horizontal middle and at factor of that area's height.
    static juce::AffineTransform captureLayoutTransform (juce::Point<int> layoutSize, juce::Point<int> frameSize,
                                                         float scale, juce::Rectangle<float> view, float factor);
    // One product layout: the fill colour, the background filling it (centred, cropped), and at
    // alpha above 0 the frame's shadow and the frame through transform.
    static void composeCaptureLayout (juce::Image& target, const juce::Image& frame, const juce::Image& background,
                                      const juce::AffineTransform& transform, float alpha, juce::Colour fill);
    // The background pictures of the product layouts: canvas filling each, centred and cropped.
    static juce::Image fillCaptureBackground (const juce::Image& canvas, juce::Point<int> size);

    // The HUD the composition and bar programs frame: the current visualisation's viewport in
    // render-target pixels with the origin at the bottom left, set by its raster pass (the whole
    // target until then). Render thread.
    void setHudRect (juce::Rectangle<float> rect) noexcept { hudRect = rect; }
    juce::Rectangle<float> getHudRect() const noexcept { return hudRect; }

    // The delta field's weight: the editor's fade-in, which rises by 0.05 a drawn frame from 0
    // when the editor opens to 1. Render thread.
    float getDeltaFieldWeight() const noexcept { return fadeIn; }

    // Where the visualisation lies, in render-target pixels, and its centre.
    juce::Rectangle<float> getVisualizationViewport() const;
    void setVisualizationViewport (juce::Rectangle<float> viewport, juce::Point<float> centre, bool viewportChanged);

    // The standard GUI's visualisation covers the whole GUI while maximised.
    void setVisualizationMaximized (bool maximized);

    // Capture cameras, one per output layout (LoudnessAudioProcessorEditorCapture.cpp). In
    // capture mode only: switches the cameras of the processor's enabled layouts, and records a
    // component rectangle (editor coordinates) into those cameras, in layout order.
    void setCamerasEnabled (bool enabled);
    void recordFocusBounds (const char* name, juce::Point<float> position, juce::Point<float> size);
    PluginCaptureCamera& getCamera (int layout) noexcept { return cameras[static_cast<size_t> (layout)]; }

    // The capture's text bubble: every registered listener hears each new text (empty hides
    // the bubble), in registration order, under the render mutex. A listener is removed by the
    // number its registration returned.
    using TextBubbleListener = std::function<void (const juce::String&)>;
    int addTextBubbleListener (TextBubbleListener listener);
    void removeTextBubbleListener (int id);
    void setTextBubble (const juce::String& text);
    // The visualisation the editor shows, null for none: the one built last (the standard GUI
    // builds one when it attaches); only the current one draws and lays out the frame.
    // clearVisualization forgets it only while it is still the current one.
    LoudnessVisualizationComponent* getVisualization() const noexcept { return currentVisualization.load(); }
    void setVisualization (LoudnessVisualizationComponent* visualization) noexcept { currentVisualization = visualization; }
    void clearVisualization (LoudnessVisualizationComponent* visualization) noexcept
    {
        currentVisualization.compare_exchange_strong (visualization, nullptr);
    }

private:
    std::array<PluginCaptureCamera, 5> cameras;
    // Guarded by the render mutex.
    std::vector<std::pair<int, TextBubbleListener>> textBubbleListeners;
    int nextTextBubbleListener = 1;

    bool checkOpenGLSupport();
    void buildProgramFromText (std::unique_ptr<juce::OpenGLShaderProgram>& program,
                               std::unique_ptr<ShaderAttributes>& attributes, std::unique_ptr<ShaderUniforms>& uniforms,
                               const juce::String& fragmentText, const juce::String& label);
    void handleDrops();
    bool handleTransportKey (const juce::KeyPress& key);
    // Whether an open editor shows manager (message thread).
    static bool anEditorShows (const PluginLookAndFeelManager& manager);

    LoudnessAudioProcessor& loudnessProcessor;
    // Message thread only.
    bool interfacesBusy = false;
    bool followPending = false;
    juce::OpenGLContext openGLContext;
    // Lock order: the processor's document's target hold (holdARATargets), when a thread takes
    // both, before this. A binding step holds the hold while it moves the editors to the new set
    // (updateInterfaces), and a frame reads the shown target under it: both take the hold first,
    // so that no thread waits for the hold while it holds this.
    std::recursive_mutex renderMutex;
    // The look-and-feel manager the set names, shared with its engine: should the host destroy
    // that engine on its own thread, the components and the windows opened from them keep
    // drawing with it until the editor follows and moves them to the next one; it goes then,
    // here. Under the render mutex.
    std::shared_ptr<PluginLookAndFeelManager> lookAndFeelShare;
    // The share of the manager shown last, kept while the set names none. Message thread only.
    std::shared_ptr<PluginLookAndFeelManager> lastShownShare;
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

    void releaseRenderTargets();
    void clearFrameResources();
    GLQuadBatch::Locations locationsOf (const ShaderSlot& slot) const;
    bool useProgram (int index);
    void noteGLError();
    void paintLayers();

    // Frame resources: render thread only (the sizes are read elsewhere).
    std::atomic<int> renderTargetWidth { 0 }, renderTargetHeight { 0 };
    // The latest pointer position relative to the editor and the editor's size then (message
    // thread writes, the render thread reads).
    std::atomic<float> pointerX { 0.0f }, pointerY { 0.0f };
    std::atomic<int> pointerAreaWidth { 0 }, pointerAreaHeight { 0 };
    int renderTargetBitDepth = 0;
    std::array<GLuint, 3> frameBuffers {}, frameTextures {};
    int frameIndex = 0;
    float fadeIn = 0.0f;
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    GLuint layerVertexArray = 0;
    GLsizeiptr vertexCapacity = 0, indexCapacity = 0;
    GLQuadBatch batch;
    GLuint bucketBuffer = 0, bucketTexture = 0;
    int bucketRowTexels = 0;
    int barPassLimit = 0;
    int barPassCounter = 0;
    std::vector<const void*> rowContents;
    juce::Image overlayImage;
    std::atomic<bool> frameRequested { false };
    std::atomic<int> captureFrameTimeoutMs { 10000 };
    std::vector<juce::uint8> readbackBuffer;
    // Guarded by captureMutex: the render thread fills them, the frame writer copies them.
    std::array<juce::Image, 5> captureImages;
    std::mutex captureMutex;
    // [0] the background canvas, [1] to [4] the prepared background of each product layout.
    std::array<juce::Image, 5> backgroundImages;
    // The composition paints components: it takes the message-manager lock through this one,
    // which the destructor aborts, so that a closing editor never waits for a frame that waits.
    juce::MessageManager::Lock compositionLock;
    std::atomic<bool> closingEditor { false };

    void prepareCaptureTargets();
    // The frame's pixels from frame buffer 2 (render-target size) into image at (x, y), bottom
    // row first and opaque.
    void readbackInto (juce::Image& image, int x, int y);
    void composeCaptureImages();
    std::atomic<std::int64_t> framesRendered { 0 };
    std::atomic<GLenum> frameGLError { 0 };
    juce::Rectangle<float> hudRect;
    mutable std::mutex viewportMutex;
    juce::Rectangle<float> visualizationViewport;
    juce::Point<float> deltaFieldCentre;

    std::atomic<LoudnessVisualizationComponent*> currentVisualization { nullptr };
    std::unique_ptr<juce::Component> testTable;
    std::unique_ptr<LoudnessGui> gui;
    std::unique_ptr<VisualizerGui> visualizerGui;
    juce::Component* content = nullptr;
    std::atomic<bool> pageRefreshFlag { false };
    std::atomic<bool> headerRefreshFlag { false };
    float currentScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};
