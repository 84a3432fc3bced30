# Included by scripts/sanitize --tsan. GCC instruments the resolver it generates for target_clones,
# and the dynamic loader runs that resolver before the ThreadSanitizer runtime is initialised, so
# the test programs would crash while loading; the one file with such clones is built without it.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property
    SOURCE "${CMAKE_SOURCE_DIR}/modules/zel_loudness/dsp/TruePeakInterpolator.cpp"
    DIRECTORY "${CMAKE_SOURCE_DIR}/modules/zel_loudness"
    APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=thread")
