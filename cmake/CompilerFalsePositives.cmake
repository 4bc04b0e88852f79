# Warnings that a compiler gives where the code is sound, silenced only for that compiler, that
# warning and the files where it meets it. Included once every target is declared.

# GCC 12, optimising, takes std::string's operator+ of a literal and a temporary string, which
# puts the literal in front of the temporary's text, for a copy between overlapping buffers and
# warns with -Wrestrict from char_traits.h (GCC bugs 105329 and 105651). The builds that optimise
# little (Debug: dev, tsan, fuzz) never meet it, and keep these files in their unity batches,
# which a file with options of its own would leave.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(files
    app/presentation/CountdownSummary.cpp
    app/presentation/SecondsLeft.cpp
    app/presentation/StatusItemPresentation.cpp
    domain/codex/CodexDesktopRoute.cpp
    domain/core/Date.cpp
    domain/json/JsonText.cpp
    domain/work/AssignmentPrompt.cpp
    platform/LoginItem.cpp
    platform/files/FileError.cpp
    platform/files/TemporaryFile.cpp
    storage/codex/CodexDesktopStopped.cpp
    storage/codex/CodexOwnedTurnCheck.cpp
    storage/codex/CodexSessionLogs.cpp
    storage/codex/CodexThreadLookups.cpp
    tests/support/FakeAccessibility.cpp)
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
  # A source's options reach only the targets of the folders they are set in: those whose
  # targets compile these files (the benchmarks compile the test support's file without tests).
  set(folders app bench domain domain/core domain/json platform storage)
  if(CORVANE_TESTS)
    list(APPEND folders tests)
  endif()
  set_source_files_properties(${files} DIRECTORY ${folders} PROPERTIES COMPILE_OPTIONS -Wno-restrict)
endif()
