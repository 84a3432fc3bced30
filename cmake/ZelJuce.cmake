# The JUCE modules, compiled once into one static library that every target links.
# Plug-in wrappers (VST3, stand-alone holder) are compiled per deliverable by juce_add_plugin,
# because they depend on each deliverable's identity; nothing else of JUCE is compiled twice.

# Debian builds JUCE against the system codecs and image libraries instead of its bundled copies.
pkg_check_modules(ZEL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libcurl libpng libjpeg zlib)

# JUCE 7.0.5's Linux message queue runs its messages until the queue is empty, each time the run
# loop finds its socket readable. In a plug-in that run loop is the host's: while the editor's
# render thread takes the message manager lock for each frame and messages keep coming, the queue
# never empties and the host's message thread stays in the plug-in for as long as that lasts (its
# own events, a save among them, wait). The library compiles a copy of the events module's source
# whose queue runs the messages that wait when it is called and then returns, its socket left
# readable for the rest; the configuration stops if the framework's lines are no longer there.
set(zel_messaging_name "native/juce_linux_Messaging.cpp")
file(READ "${JUCE_MODULES_DIR}/juce_events/${zel_messaging_name}" zel_messaging)
set(zel_drain [=[
        LinuxEventLoop::registerFdCallback (getReadHandle(),
                                            [this] (int fd)
                                            {
                                                while (auto msg = popNextMessage (fd))
                                                {
                                                    JUCE_TRY
                                                    {
                                                        msg->messageCallback();
                                                    }
                                                    JUCE_CATCH_EXCEPTION
                                                }
                                            });
]=])
set(zel_post_message [=[
    //==============================================================================
    void postMessage (MessageManager::MessageBase* const msg) noexcept
]=])
string(FIND "${zel_messaging}" "${zel_drain}" zel_drain_at)
string(FIND "${zel_messaging}" "${zel_post_message}" zel_post_message_at)
if(zel_drain_at EQUAL -1 OR zel_post_message_at EQUAL -1)
    message(FATAL_ERROR "${JUCE_MODULES_DIR}/juce_events/${zel_messaging_name} no longer runs its queue as "
                        "this mend expects; check whether it still holds the run loop until the queue is "
                        "empty, and mend or remove its copy in cmake/ZelJuce.cmake")
endif()
string(REPLACE "${zel_drain}" [=[
        LinuxEventLoop::registerFdCallback (getReadHandle(), [this] (int fd) { dispatchWaitingMessages (fd); });
]=] zel_messaging "${zel_messaging}")
string(REPLACE "${zel_post_message}" [=[
    //==============================================================================
    // The messages waiting when the run loop calls; those they or other threads post meanwhile
    // wait for its next call, so that the loop's own events come in between.
    void dispatchWaitingMessages (int fd)
    {
        int waiting = 0;
        {
            const ScopedLock sl (lock);
            waiting = queue.size();
        }

        for (; waiting > 0; --waiting)
        {
            auto msg = popNextMessage (fd);

            if (msg == nullptr)
                break;

            JUCE_TRY
            {
                msg->messageCallback();
            }
            JUCE_CATCH_EXCEPTION
        }

        // A message's byte may have gone with an earlier pop: one byte for the rest keeps the
        // socket readable, so that the run loop calls again.
        const ScopedLock sl (lock);

        if (bytesInSocket == 0 && ! queue.isEmpty())
        {
            bytesInSocket++;

            ScopedUnlock ul (lock);
            unsigned char x = 0xff;
            [[maybe_unused]] auto numBytes = write (getWriteHandle(), &x, 1);
        }
    }

    void postMessage (MessageManager::MessageBase* const msg) noexcept
]=] zel_messaging "${zel_messaging}")
# Compiles a module's unit with its includes at the framework's own files, but for one, which it
# takes from the mended text instead.
function(zel_compile_mended_module_file module file mended)
    set(zel_dir "${CMAKE_CURRENT_BINARY_DIR}/juce-mends/${module}")
    get_filename_component(zel_file_name "${file}" NAME)
    file(WRITE "${zel_dir}/${zel_file_name}.in" "${mended}")
    configure_file("${zel_dir}/${zel_file_name}.in" "${zel_dir}/${zel_file_name}" COPYONLY)
    set(zel_unit "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
    file(READ "${zel_unit}" zel_unit_text)
    string(REPLACE "#include \"" "#include \"${JUCE_MODULES_DIR}/${module}/" zel_unit_text "${zel_unit_text}")
    string(REPLACE "${JUCE_MODULES_DIR}/${module}/${file}" "${zel_dir}/${zel_file_name}" zel_unit_text "${zel_unit_text}")
    file(WRITE "${zel_dir}/${module}.cpp.in" "${zel_unit_text}")
    configure_file("${zel_dir}/${module}.cpp.in" "${zel_dir}/${module}.cpp" COPYONLY)
    get_target_property(zel_sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM zel_sources REPLACE "^${zel_unit}$" "${zel_dir}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${zel_sources}")
endfunction()

zel_compile_mended_module_file(juce_events "${zel_messaging_name}" "${zel_messaging}")

# JUCE 7.0.5 holds a parameter's listener lock while it tells the listeners of a new value, and
# other threads take that lock too: an edit, a gesture, a listener added as a page opens. A host's
# audio thread delivering automation of that parameter at that moment waited for them. The mended
# library lets a thread that must not wait say so (the VST3 wrapper's process call does, through
# PluginParameterDelivery): its delivery then only tries the lock, and when another thread holds
# it, tells nobody and says so, for the caller to tell the listeners at its next delivery.
set(zel_processor_name "processors/juce_AudioProcessor.cpp")
file(READ "${JUCE_MODULES_DIR}/juce_audio_processors/${zel_processor_name}" zel_processor)
set(zel_send_value [=[
void AudioProcessorParameter::sendValueChangedMessageToListeners (float newValue)
{
    ScopedLock lock (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners [i])
            l->parameterValueChanged (getParameterIndex(), newValue);

    if (processor != nullptr && parameterIndex >= 0)
    {
        // audioProcessorParameterChanged callbacks will shortly be deprecated and
        // this code will be removed.
        for (int i = processor->listeners.size(); --i >= 0;)
            if (auto* l = processor->listeners[i])
                l->audioProcessorParameterChanged (processor, getParameterIndex(), newValue);
    }
}
]=])
string(FIND "${zel_processor}" "${zel_send_value}" zel_send_value_at)
if(zel_send_value_at EQUAL -1)
    message(FATAL_ERROR "${JUCE_MODULES_DIR}/juce_audio_processors/${zel_processor_name} no longer tells a "
                        "parameter's listeners as this mend expects; check whether it still holds the "
                        "listener lock while it tells them, and mend or remove its copy in cmake/ZelJuce.cmake")
endif()
string(REPLACE "${zel_send_value}" [=[
thread_local bool zelParameterDeliveryMustNotWait = false;
thread_local bool zelParameterDeliveryFoundListenersBusy = false;

void AudioProcessorParameter::sendValueChangedMessageToListeners (float newValue)
{
    const auto tell = [this, newValue]
    {
        for (int i = listeners.size(); --i >= 0;)
            if (auto* l = listeners [i])
                l->parameterValueChanged (getParameterIndex(), newValue);

        if (processor != nullptr && parameterIndex >= 0)
        {
            for (int i = processor->listeners.size(); --i >= 0;)
                if (auto* l = processor->listeners[i])
                    l->audioProcessorParameterChanged (processor, getParameterIndex(), newValue);
        }
    };

    if (zelParameterDeliveryMustNotWait)
    {
        const ScopedTryLock lock (listenerLock);

        if (lock.isLocked())
            tell();
        else
            zelParameterDeliveryFoundListenersBusy = true;

        return;
    }

    const ScopedLock lock (listenerLock);
    tell();
}
]=] zel_processor "${zel_processor}")
zel_compile_mended_module_file(juce_audio_processors "${zel_processor_name}" "${zel_processor}")

add_library(zel_juce STATIC)

target_link_libraries(zel_juce
    PRIVATE
        juce::juce_analytics
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::ZEL_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(zel_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_ARA=1
        JucePlugin_Enable_ARA=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

if(ZEL_CHECKED_BUILD)
    # JUCE's module targets define NDEBUG for every configuration but Debug, which would compile
    # out every assert of ours, the SDK's and Boost's; undefining it after the definitions keeps
    # them, and the SDK's API validation with them. JUCE's own jassert is tied to _DEBUG instead,
    # so in Release it reports through the logger (JUCE_LOG_ASSERTIONS) rather than stopping; the
    # framework then routes the SDK's internal asserts to the same logger.
    target_compile_definitions(zel_juce PUBLIC JUCE_LOG_ASSERTIONS=1)
    target_compile_options(zel_juce PUBLIC -UNDEBUG)
endif()

# Re-export what the modules were compiled with, without their sources, so that every user of
# the library sees the same headers and settings.
target_compile_definitions(zel_juce INTERFACE $<TARGET_PROPERTY:zel_juce,COMPILE_DEFINITIONS>)
target_include_directories(zel_juce INTERFACE $<TARGET_PROPERTY:zel_juce,INCLUDE_DIRECTORIES>)

set_target_properties(zel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The warning flags are for our code; JUCE's own sources are not ours to fix.
target_compile_options(zel_juce PRIVATE -w)

# ARA: the plug-in side (JucePlugin_Enable_ARA) and the hosting side (JUCE_PLUGINHOST_ARA) are one
# set of switches for the library and everything that links it. The framework's ARA headers also
# need the plug-in's identity macros wherever they are included; they come from a forced header
# that a deliverable's own definitions override.
target_compile_options(zel_juce PUBLIC "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/ZelAraPlugInIdentity.h")
# The SDK's headers are third-party code under our warning flags: a system directory wins over the
# same directory given as a plain include directory.
target_include_directories(zel_juce SYSTEM INTERFACE "${ZEL_ARA_SDK_FOLDER}")

# The plug-in half of the ARA library, compiled here once for every target (the deliverables'
# wrappers would otherwise compile it a second time, see deliverables/).
target_sources(zel_juce PRIVATE "${CMAKE_CURRENT_LIST_DIR}/ZelAraPlugInLibrary.cpp")
