#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "engine/LoudnessPresetStore.h"
#include "gui/PluginEditorSelfTests.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "gui/visualization/VisualizerGui.h"
#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/PluginUiScale.h"
#include "util/PluginCommandLine.h"
#include "util/PluginCaptureMode.h"

#include <algorithm>
#include <climits>

using namespace juce::gl;

namespace
{
bool optionOnce (const char* option)
{
    return PluginCommandLine::hasOption (option);
}

bool testRun()
{
    static const bool on = optionOnce ("--test");
    return on;
}

float captureScale()
{
    static const float scale = optionOnce ("--rda-landscape") || optionOnce ("--rda-square") || optionOnce ("--rda-vertical")
                                   ? 2.0f
                                   : 1.0f;
    return scale;
}

constexpr int transportSeconds = 5;

// Message thread only.
std::vector<const LoudnessAudioProcessorEditor*>& openEditors()
{
    static std::vector<const LoudnessAudioProcessorEditor*> editors;
    return editors;
}
} // namespace

const std::array<const char*, 7> LoudnessAudioProcessorEditor::ShaderAttributes::names {
    "position", "colorAttr", "texcoord", "rect", "textureRow", "bucketCount", "bucketOffset"
};

const std::array<const char*, 20> LoudnessAudioProcessorEditor::ShaderUniforms::names {
    "resolution", "hud",        "center",        "rectOverscan", "rectInner",  "rectOuter",       "background",
    "foreground", "sourceTexture", "panelTexture", "meterTexture", "themeParam", "mousePos",       "bandBounds",
    "bandColor",  "traceParam", "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam"
};

const std::array<const char*, 5> LoudnessAudioProcessorEditor::namedShaderKeys {
    "nodeltaShader", "nullShader", "thresholdShader", "overlayShader", "panelShader"
};

namespace
{
// A handle for every name the linked program knows (a location of 0 or more); the rest absent.
template <typename Handle, size_t count, typename Locate>
void makeHandles (std::array<std::unique_ptr<Handle>, count>& handles, const std::array<const char*, count>& names,
                  juce::OpenGLShaderProgram* program, Locate locate)
{
    if (program == nullptr)
        return;

    for (size_t i = 0; i < count; ++i)
        if (locate (program->getProgramID(), names[i]) >= 0)
            handles[i] = std::make_unique<Handle> (*program, names[i]);
}
} // namespace

LoudnessAudioProcessorEditor::ShaderAttributes::ShaderAttributes (juce::OpenGLShaderProgram* program)
{
    makeHandles (handles, names, program, [] (GLuint id, const char* name) { return glGetAttribLocation (id, name); });
}

LoudnessAudioProcessorEditor::ShaderUniforms::ShaderUniforms (juce::OpenGLShaderProgram* program)
{
    makeHandles (handles, names, program, [] (GLuint id, const char* name) { return glGetUniformLocation (id, name); });
}

//==================================================================================================
bool LoudnessAudioProcessorEditor::unitTestsRequested()
{
    static const bool requested = PluginCommandLine::hasOption ("--unit-tests");
    return requested;
}

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& owner, int storedWidth,
                                                            int storedHeight)
    : LoudnessProcessorEditor (owner), juce::AudioProcessorEditorARAExtension (&owner), loudnessProcessor (owner)
{
    openEditors().push_back (this);

    auto* selfTests = unitTestsRequested() ? PluginEditorSelfTests::getInstalled() : nullptr;
    if (selfTests != nullptr)
    {
        testTable = selfTests->createTable();
        content = testTable.get();
    }
    else
    {
        gui = std::make_unique<LoudnessGui> (owner);
        content = gui.get();
    }

    {
        // Read under the hold that keeps it until the editor keeps it (updateInterfaces).
        const LoudnessHeldARATarget held (owner);
        updateInterfaces (held.getEngine(), &owner, owner.getAudioFile(), this);
    }

    if (gui != nullptr)
    {
        // Built before the GUI root's pages build theirs: the newest visualisation is the one the
        // editor shows, and that stays the page's.
        visualizerGui = std::make_unique<VisualizerGui>();
        addChildComponent (*visualizerGui);
        addObserver (visualizerGui.get());
        visualizerGui->getStandard().createVisualization();
    }

    updateScale (storedWidth, storedHeight);

    if (testTable == nullptr)
    {
        openGLContext.setRenderer (this);
        // Painting the components makes every frame run under the message manager lock, which the
        // frame's texts rely on: they are measured with the look-and-feel's shared fonts, whose
        // glyph tables grow on use without a lock of their own.
        openGLContext.setComponentPaintingEnabled (true);
        openGLContext.setContinuousRepainting (false);
        openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        openGLContext.attachTo (*this);
    }

    if (lookAndFeelManager != nullptr)
    {
        LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *this, 1);
        if (pluginRunsStandalone())
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
                LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *window, 1);
    }

    addAndMakeVisible (content);
    content->setBounds (getLocalBounds());
    addMouseListener (this, true);

    // Last: synchronous tests run here, on the message thread, before the editor is shown.
    if (selfTests != nullptr)
        selfTests->startRun (*testTable);
}

void LoudnessAudioProcessorEditor::installAsProcessorEditor() noexcept
{
    LoudnessProcessorEditor::installMaker (
        [] (LoudnessAudioProcessor& owner, int storedWidth, int storedHeight) -> LoudnessProcessorEditor*
        { return new LoudnessAudioProcessorEditor (owner, storedWidth, storedHeight); });
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    if (pluginRunsStandalone())
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
            window->setLookAndFeel (nullptr);

    // First, so that no refresh is posted to an editor that is going.
    loudnessProcessor.removeEditor (this);

    // Not under the render mutex: the detach waits for the render thread, which may be waiting
    // for that mutex.
    if (testTable == nullptr)
    {
        // A composition waiting for the message-manager lock gives up rather than hold the detach.
        closingEditor = true;
        compositionLock.abort();
        openGLContext.detach();
        openGLContext.setRenderer (nullptr);
    }

    updateInterfaces (&loudnessProcessor.getLoudnessDefault(), &loudnessProcessor, &loudnessProcessor.getAudioFileDefault(),
                      this);

    if (gui != nullptr)
        removeObserver (gui.get());
    if (visualizerGui != nullptr)
        removeObserver (visualizerGui.get());
    visualizerGui.reset();

    // Deleting the table waits until the worker pool has run every queued test.
    content = nullptr;
    testTable.reset();
    gui.reset();

    auto& editors = openEditors();
    editors.erase (std::remove (editors.begin(), editors.end(), this), editors.end());
}

//==================================================================================================
void LoudnessAudioProcessorEditor::updateInterfaces (Loudness* newEngine, LoudnessAudioProcessor* newProcessor,
                                                     LoudnessAudioFile* newAudioFile, LoudnessAudioProcessorEditor* newEditor)
{
    // The hold first, then the render mutex (see renderMutex): a binding step holds the hold when
    // it moves the editors, and the pages the new set reaches take it again.
    const LoudnessHeldARATarget held (loudnessProcessor);
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);

    // A binding made on another thread reaches this only with its next message: the host may have
    // destroyed the engine this still shows meanwhile. Nobody touches that one any more; any other
    // stays while the hold does. Its look-and-feel manager stays through the share.
    const Loudness* gone = held.hasGone (engine) ? engine : nullptr;
    auto oldShare = std::move (lookAndFeelShare != nullptr ? lookAndFeelShare : lastShownShare);
    lookAndFeelShare = newEngine != nullptr ? newEngine->getUi().shareLookAndFeelManager() : nullptr;

    Pointers next;
    next.engine = newEngine;
    next.lookAndFeelManager = lookAndFeelShare.get();
    next.processor = newProcessor;
    next.audioFile = newAudioFile;
    next.editor = newEditor;

    // The header and the controls take their colours while they are built: the theme of the
    // engine they show is loaded first (the engine itself loads it only when prepared).
    if (newEngine != nullptr)
        next.lookAndFeelManager->loadColoursFromParams (*newEngine);

    if (newEditor != nullptr && newEditor->gui != nullptr)
    {
        next.guiStandard = &newEditor->gui->getStandard();
        next.guiComponents = &newEditor->gui->getStandard().getComponents();
        next.guiRanges = &newEditor->gui->getStandard().getRanges();
    }

    {
        const juce::ScopedValueSetter<bool> busy (interfacesBusy, true);
        setInterfaces (next, gone);
    }
    // Should the host destroy the engine's target before this follows again, the document keeps
    // it as gone for hasGone meanwhile.
    held.keep (this, engine);

    auto* oldManager = oldShare.get();
    if (lookAndFeelManager != nullptr)
    {
        lookAndFeelManager->moveToTheme (*this);

        // The windows opened from here are no part of this tree, and the old manager may go with
        // this share. While another editor shows it, it stays, and so do the windows' themes:
        // that editor moves them when it follows in turn.
        if (oldManager != nullptr && ! anEditorShows (*oldManager))
            lookAndFeelManager->moveWindowsToTheme (*oldManager);
    }

    if (oldManager != nullptr && oldManager != lookAndFeelManager && openGLContext.isAttached())
    {
        auto images = oldManager->takeContextImages (&openGLContext);

        // The images hold GL textures of this context: they go on its render thread.
        if (! images.empty())
            openGLContext.executeOnGLThread ([released = std::move (images)] (juce::OpenGLContext&) mutable
                                             { released.clear(); },
                                             false);
    }

    // With no manager to move to, what draws with the old one keeps it: it stays until the
    // editor shows a manager again.
    if (lookAndFeelManager == nullptr)
        lastShownShare = std::move (oldShare);
}

bool LoudnessAudioProcessorEditor::anEditorShows (const PluginLookAndFeelManager& manager)
{
    const auto& editors = openEditors();
    return std::any_of (editors.begin(), editors.end(), [&manager] (const LoudnessAudioProcessorEditor* editor)
                        { return editor->lookAndFeelShare.get() == &manager; });
}

bool LoudnessAudioProcessorEditor::actOnEngine (Loudness* shown, const std::function<void (Loudness&)>& act)
{
    const LoudnessHeldARATarget held (loudnessProcessor);
    if (shown == nullptr || ! held.shows (shown))
        return false;

    act (*shown);
    return true;
}

void LoudnessAudioProcessorEditor::followProcessor()
{
    if (interfacesBusy)
    {
        followPending = true;
        return;
    }
    followPending = false;

    // Read under the hold that keeps it until the editor keeps it (updateInterfaces).
    const LoudnessHeldARATarget held (loudnessProcessor);
    auto* shownEngine = held.getEngine();
    auto* shownFile = loudnessProcessor.getAudioFile();
    if (engine != shownEngine || audioFile != shownFile)
        updateInterfaces (shownEngine, &loudnessProcessor, shownFile, this);

    // A binding made while this set went out to the observers.
    if (followPending)
        followProcessor();
}

void LoudnessAudioProcessorEditor::setupResizing (int minWidth, int minHeight)
{
    setResizable (true, ! pluginRunsStandalone());
    setResizeLimits (minWidth, minHeight, INT_MAX, INT_MAX);
}

void LoudnessAudioProcessorEditor::updateScale (int width, int height)
{
    const float scale = PluginCaptureMode::isCaptureMode() ? captureScale() : PluginUiScale().getScaleFactor();
    const bool sizeMissing = width == -1 || height == -1;

    if (scale == currentScale && sizeMissing && getWidth() > 0)
        return;

    currentScale = scale;

    if (testTable != nullptr)
    {
        setupResizing (240, 120);
        if (sizeMissing)
        {
            width = 240;
            height = 120;
        }
    }
    else
    {
        setupResizing (defaultWidth, defaultHeight);

        if (sizeMissing)
        {
            width = defaultWidth;
            height = defaultHeight;
        }
        else if (gui != nullptr && ! gui->isAttachedTo (this))
        {
            // Building the GUI may bind the processor (the settings tab binds the selected
            // target): the editor follows once the build is done.
            {
                const juce::ScopedValueSetter<bool> busy (interfacesBusy, true);
                addObserver (gui.get());
            }
            followProcessor();
        }
    }

    PluginUiScale::resizeTopLevel (*this, width, height, scale);
}

void LoudnessAudioProcessorEditor::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());

    if (testRun() || engine == nullptr || engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
        return;

    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFullScreen())
    {
        loudnessProcessor.PluginEditorState::width = getWidth();
        loudnessProcessor.PluginEditorState::height = getHeight();
    }
}

void LoudnessAudioProcessorEditor::setVisualizationMaximized (bool maximized)
{
    if (gui != nullptr)
        gui->getStandard().setVisualizationMaximized (maximized);
}

//==================================================================================================
void LoudnessAudioProcessorEditor::postUpdateCommands (bool page)
{
    if (page && ! pageRefreshFlag.exchange (true))
        postCommandMessage (1);

    if (! headerRefreshFlag.exchange (true))
        postCommandMessage (0);
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int id)
{
    if (id == 3)
    {
        if (gui != nullptr)
            gui->resetSlotButtons();
        return;
    }

    if (id == 4)
    {
        handleDrops();
        return;
    }

    if (id == 5)
    {
        followProcessor();
        return;
    }

    const bool page = pageRefreshFlag.exchange (false);
    const bool header = headerRefreshFlag.exchange (false);

    if (content == nullptr)
        return;

    if (page)
        content->handleCommandMessage (1);
    else if (header)
        content->handleCommandMessage (0);
}

void LoudnessAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    pendingDrops.addArray (files);
    pendingDrops.removeDuplicates (false);
    postCommandMessage (4);
}

void LoudnessAudioProcessorEditor::handleDrops()
{
    juce::StringArray paths;
    paths.swapWith (pendingDrops);

    if (paths.isEmpty())
        return;

    actOnEngine (engine, [this, &paths] (Loudness& shown)
                 {
                     if (shown.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED
                         && shown.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == 2)
                     {
                         // Read, then installed as the chosen reference is (through the task for a bound target).
                         shown.referenceFileChosen (juce::File::getCurrentWorkingDirectory().getChildFile (paths[0]));
                         shown.notifyAnalysisChanged();
                         return;
                     }

                     loudnessProcessor.openAudioFiles (paths);
                 });
}

//==================================================================================================
bool LoudnessAudioProcessorEditor::handleTransportKey (const juce::KeyPress& key)
{
    auto& state = loudnessProcessor.getPlaybackStateDefault();
    auto* file = loudnessProcessor.getAudioFile();

    if (! pluginRunsStandalone() || file == nullptr || engine == nullptr || ! state.isActive())
        return false;

    // Letters arrive as key codes or as text, in either case.
    const int code = key.getKeyCode();
    const auto typed = key.getTextCharacter() != 0 ? key.getTextCharacter() : static_cast<juce::juce_wchar> (code);
    const auto c = typed < 128 ? juce::CharacterFunctions::toLowerCase (typed) : typed;

    if (c == 's' || code == juce::KeyPress::spaceKey)
    {
        file->stopPlayback (state, false);
        return true;
    }

    if (c == 'x' || code == juce::KeyPress::downKey)
    {
        file->stopPlayback (state, false);
        state.pendingSeek = 0;
        return true;
    }

    const bool back = c == 'a' || c == 'j' || code == juce::KeyPress::leftKey;
    const bool forward = c == 'd' || c == 'k' || code == juce::KeyPress::rightKey;

    if (! back && ! forward)
        return false;

    const juce::int64 step = static_cast<juce::int64> (transportSeconds * static_cast<double> (engine->getSampleRate()));
    const juce::int64 position = state.getEffectivePosition();
    const juce::int64 last = std::max (0, file->lengthInSamples - 1);
    const auto next = back ? std::max<juce::int64> (0, position - step) : std::min (last, position + step);
    file->seek (state, static_cast<int> (next), true);
    return true;
}

bool LoudnessAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (handleTransportKey (key))
        return true;

    const auto modifiers = key.getModifiers();
    if (! modifiers.isCommandDown() || engine == nullptr)
        return false;

    const int code = key.getKeyCode();
    const auto lower = juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code));

    if (pluginRunsStandalone() && (lower == 'z' || lower == 'y'))
    {
        // The state's own steps: the tree changes under its lock, which a save takes too.
        if (lower == 'z' && ! modifiers.isShiftDown())
            loudnessProcessor.undo();
        else
            loudnessProcessor.redo();
        return true;
    }

    int panel = -1;
    if (code == '1' || code == juce::KeyPress::numberPad1)
        panel = 0;
    else if (code == '2' || code == juce::KeyPress::numberPad2)
        panel = 1;
    else if (code == '3' || code == juce::KeyPress::numberPad3)
        panel = 2;

    if (panel == -1 || (modifiers.isShiftDown() && modifiers.isAltDown()))
        return false;

    const int first = modifiers.isShiftDown() ? PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC
                      : modifiers.isAltDown() ? PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC
                                              : PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC;
    const int index = first + panel;
    actOnEngine (engine, [index] (Loudness& shown) { shown.setBoolChecked (index, ! shown.getBool (index), false); });
    return true;
}

//==================================================================================================
// OpenGL

float LoudnessAudioProcessorEditor::parseOpenGLVersion (const juce::String& text)
{
    const auto number = text.trimStart().initialSectionContainingOnly ("0123456789.");
    if (number.isEmpty() || ! juce::CharacterFunctions::isDigit (number[0]))
        return 0.0f;

    const auto major = number.upToFirstOccurrenceOf (".", false, false).getIntValue();
    const auto minor = number.fromFirstOccurrenceOf (".", false, false).substring (0, 1).getIntValue();
    return static_cast<float> (major * 10 + minor);
}

bool LoudnessAudioProcessorEditor::isSupportedOpenGLVersion (const juce::String& text)
{
    return parseOpenGLVersion (text) >= 21.0f;
}

bool LoudnessAudioProcessorEditor::checkOpenGLSupport()
{
    const auto* versionText = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    const juce::String text = versionText != nullptr ? juce::String (versionText) : juce::String();
    openGLVersion = parseOpenGLVersion (text);

    GLint textureSize = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &textureSize);
    maxTextureSize = textureSize;

    return isSupportedOpenGLVersion (text) && glBlitFramebuffer != nullptr && glGenVertexArrays != nullptr
           && glGenFramebuffers != nullptr && glTexBuffer != nullptr && glBufferSubData != nullptr;
}

void LoudnessAudioProcessorEditor::newOpenGLContextCreated()
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);

    openGLSupported = checkOpenGLSupport();

    if (openGLSupported)
    {
        loadShaders();
        prepareRenderTargets();
    }
}

void LoudnessAudioProcessorEditor::renderOpenGL()
{
    renderFrame();
}

void LoudnessAudioProcessorEditor::openGLContextClosing()
{
    {
        // An editor closed before it followed a binding made on another thread may still name an
        // engine the host destroyed, and its look-and-feel manager with it.
        const LoudnessHeldARATarget held (loudnessProcessor);
        const std::lock_guard<std::recursive_mutex> lock (renderMutex);
        if (lookAndFeelManager != nullptr && ! held.hasGone (engine))
            lookAndFeelManager->purgeCache();
    }

    const std::lock_guard<std::mutex> lock (rendererMutex);

    for (auto* renderer : renderers)
        renderer->releaseGLResources();

    clearFrameResources();

    // Records before programs, each pointer cleared before its object goes.
    for (auto& slot : programs)
        std::unique_ptr<ShaderAttributes> (slot.attributes.release()).reset();
    for (auto& slot : programs)
        std::unique_ptr<ShaderUniforms> (slot.uniforms.release()).reset();
    for (auto& slot : programs)
        std::unique_ptr<juce::OpenGLShaderProgram> (slot.program.release()).reset();
}

void LoudnessAudioProcessorEditor::addRenderer (Renderer* renderer)
{
    const std::lock_guard<std::mutex> lock (rendererMutex);
    renderers.push_back (renderer);
}

void LoudnessAudioProcessorEditor::removeRenderer (Renderer* renderer)
{
    const std::lock_guard<std::mutex> lock (rendererMutex);
    renderers.erase (std::remove (renderers.begin(), renderers.end(), renderer), renderers.end());
}

int LoudnessAudioProcessorEditor::getNumRenderers()
{
    const std::lock_guard<std::mutex> lock (rendererMutex);
    return static_cast<int> (renderers.size());
}

void LoudnessAudioProcessorEditor::setShaderTexts (const juce::var& shaders, const juce::String& vertexText)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    shaderTexts = shaders;
    vertexShaderText = vertexText;
}

void LoudnessAudioProcessorEditor::buildShaderProgram (std::unique_ptr<juce::OpenGLShaderProgram>& program,
                                                       std::unique_ptr<ShaderAttributes>& attributes,
                                                       std::unique_ptr<ShaderUniforms>& uniforms,
                                                       const juce::String& fragmentKey)
{
    const auto fragmentText = shaderTexts.getProperty (juce::Identifier (fragmentKey), juce::var()).toString();
    buildProgramFromText (program, attributes, uniforms, fragmentText, fragmentKey);
}

void LoudnessAudioProcessorEditor::buildProgramFromText (std::unique_ptr<juce::OpenGLShaderProgram>& program,
                                                         std::unique_ptr<ShaderAttributes>& attributes,
                                                         std::unique_ptr<ShaderUniforms>& uniforms,
                                                         const juce::String& fragmentText, const juce::String& label)
{
    const bool translate = openGLVersion.load() >= 30.0f;

    program.reset();
    program = std::make_unique<juce::OpenGLShaderProgram> (openGLContext);

    const auto vertex = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexShaderText) : vertexShaderText;
    bool built = program->addVertexShader (vertex);

    if (built)
    {
        const auto fragment = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentText) : fragmentText;
        built = program->addFragmentShader (fragment) && program->link();
    }

    if (! built)
    {
        // Once per key, so that a context rebuilt again and again does not flood the log.
        if (failedShaderKeys.insert (label).second)
        {
            ++shaderFailuresLogged;
            juce::Logger::writeToLog ("Shader \"" + label + "\" failed to build: " + program->getLastError());
        }
        program.reset();
    }

    attributes = std::make_unique<ShaderAttributes> (program.get());
    uniforms = std::make_unique<ShaderUniforms> (program.get());
}

void LoudnessAudioProcessorEditor::loadShaders()
{
    // Texts handed in take the place of the preset store's.
    if (! shaderTexts.isObject())
    {
        shaderTexts = LoudnessPresetStore::instance().getShaders();
        vertexShaderText = shaderTexts["vertexShader"].toString();
    }

    if (! shaderTexts.isObject())
        return;

    const auto buildFromList = [this] (const char* listKey, int first, int count)
    {
        const auto* list = shaderTexts[listKey].getArray();
        for (int i = 0; i < count; ++i)
        {
            auto& slot = programs[static_cast<size_t> (first + i)];
            const auto text = list != nullptr && i < list->size() ? list->getReference (i).toString() : juce::String();
            buildProgramFromText (slot.program, slot.attributes, slot.uniforms, text,
                                  juce::String (listKey) + "[" + juce::String (i) + "]");
        }
    };

    buildFromList ("deltaShaders", 0, numDeltaPrograms);
    buildFromList ("rasterShaders", firstRasterProgram, numRasterPrograms);

    for (size_t i = 0; i < namedShaderKeys.size(); ++i)
    {
        auto& slot = programs[static_cast<size_t> (numDeltaPrograms) + i];
        buildShaderProgram (slot.program, slot.attributes, slot.uniforms, namedShaderKeys[i]);
    }
}
