# Included by scripts/sanitize (AddressSanitizer). The test programs define the malloc family
# themselves, and the runtime's own start-up looks its interceptors up through the dynamic linker,
# which allocates through those definitions before the runtime has mapped its shadow memory: an
# instrumented function entry there writes its stack's red zones into memory that is not there
# yet. The files of those definitions, and the release quarantine their free asks first, are built
# without it; they forward to the runtime's allocator, which checks every block as the product
# uses it.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property
    SOURCE "${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/AudioThreadGuard.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/AudioThreadInterposers.cpp"
           "${CMAKE_SOURCE_DIR}/tests/support/ScopedReleaseQuarantine.cpp"
    DIRECTORY "${CMAKE_SOURCE_DIR}/tests"
    APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=address")
