# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# What the Linux tests (tests/) and the Windows tests (tests/windows) share,
# listed once for both trees: the fixtures that are the same on every
# platform and the engine's tests that run everywhere. Each tree adds its
# platform's own files to them.
set(CORVANE_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

set(CORVANE_PORTABLE_PATCH_TESTS
    ${CORVANE_TESTS_DIR}/patch/ByteReplaceTest.cpp
    ${CORVANE_TESTS_DIR}/patch/FindFirstTest.cpp
    ${CORVANE_TESTS_DIR}/patch/InPlaceRecordTest.cpp
    ${CORVANE_TESTS_DIR}/patch/InPlaceUpdateTest.cpp
    ${CORVANE_TESTS_DIR}/patch/PatchTableTest.cpp
    ${CORVANE_TESTS_DIR}/patch/PerformUpdateTest.cpp
    ${CORVANE_TESTS_DIR}/patch/PresetPathTest.cpp
    ${CORVANE_TESTS_DIR}/patch/ProgramCopyTest.cpp
)

# corvane_add_test_support(<name> <the platform's fixtures>...): the static
# library of the tests' fixtures. Its users include "support/...", the
# shared headers of tests/patch as "patch/..." and the window's design.
function(corvane_add_test_support name)
    add_library(${name} STATIC ${CORVANE_TESTS_DIR}/support/TestFolder.cpp
                               ${CORVANE_TESTS_DIR}/support/ProgramImages.cpp
                               ${CORVANE_TESTS_DIR}/support/RecordingNotifier.cpp ${ARGN})
    target_include_directories(${name} PUBLIC ${CORVANE_TESTS_DIR} ${PROJECT_SOURCE_DIR}/resources)
    target_link_libraries(${name} PUBLIC corvane_patch)
endfunction()
