# Included by scripts/sanitize --tsan. GCC instruments the resolver it generates for target_clones,
# and the dynamic loader runs that resolver before the ThreadSanitizer runtime is initialised, so
# the test programs would crash while loading; the one file with such clones is built without it.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property
    SOURCE "${CMAKE_SOURCE_DIR}/modules/zel_loudness/dsp/TruePeakInterpolator.cpp"
    DIRECTORY "${CMAKE_SOURCE_DIR}/modules/zel_loudness"
    APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=thread")
# The test programs define the malloc family, the blocking calls and the file calls themselves;
# the runtime's own start-up looks its interceptors up through the dynamic linker, which allocates
# and releases through those definitions before the runtime can record a function entry. They,
# and the release quarantine their free asks, forward to the runtime's interceptors, which see
# every call as the product made it.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property
    SOURCE "${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/AudioThreadGuard.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/AudioThreadInterposers.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/ScopedReleaseQuarantine.cpp"
    DIRECTORY "${CMAKE_SOURCE_DIR}/tests"
    APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=thread")
