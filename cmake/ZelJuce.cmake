# The JUCE modules, compiled once into one static library that every target links.
# Plug-in wrappers (VST3, stand-alone holder) are compiled per deliverable by juce_add_plugin,
# because they depend on each deliverable's identity; nothing else of JUCE is compiled twice.

# Debian builds JUCE against the system codecs and image libraries instead of its bundled copies.
pkg_check_modules(ZEL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libcurl libpng libjpeg zlib)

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
