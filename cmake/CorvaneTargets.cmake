# Shared compile settings and the helpers that declare the project's libraries and test binaries.

add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
# GCC 12 takes the frames of coroutines that Asio allocates and frees with its own operators for
# mismatched new/delete pairs: a false positive that later versions no longer report.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvane_options INTERFACE -Wno-mismatched-new-delete)
endif()
# The dev, tsan and fuzz builds compile their sources in batches of sixteen (CMAKE_UNITY_BUILD in their
# presets): the templates that every file instantiates (Asio's coroutines, GoogleTest, the JSON
# codec) are then compiled once per batch, which halves the cold build; a batch of sixteen costs
# about a fifth less than two of eight. The engines' sources compile each on its own in the dev
# build (engine/CMakeLists.txt says why). GCC takes the lambdas of a source that is
# included into a batch for lambdas of a header and warns that they have no linkage.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(corvane_options INTERFACE -Wno-subobject-linkage)
endif()
target_include_directories(corvane_options INTERFACE ${PROJECT_SOURCE_DIR})
# A batch includes its sources by absolute path, so __FILE__ (GoogleTest's messages, assert) would
# carry the clone's folder into the preprocessed text and no clone in another folder would share
# ccache's results. Paths below the source folder are written relative to it instead.
target_compile_options(corvane_options INTERFACE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
target_compile_definitions(corvane_options INTERFACE BOOST_ASIO_NO_DEPRECATED)
if(CORVANE_SANITIZE)
  # Test code (targets marked CORVANE_TEST_CODE) is instrumented for memory errors only: the
  # undefined-behaviour checks double the cost of compiling its template-heavy code and belong
  # on the code under test, which keeps both.
  set(test_code "$<BOOL:$<TARGET_PROPERTY:CORVANE_TEST_CODE>>")
  target_compile_options(corvane_options INTERFACE -fno-omit-frame-pointer
    $<IF:${test_code},-fsanitize=address,-fsanitize=address$<COMMA>undefined -fno-sanitize-recover=undefined>)
  # The instrumented programs are linked at a fixed address. As position-independent executables
  # they carried some 160 MB of relocations against their data (the sanitizers' records of every
  # global), which the loader applies in every process before main: each `corvane` that a program
  # test starts then held that much memory of its own, and a test that starts dozens of clients at
  # once ran a loaded machine out of memory. At a fixed address that data stays shared with the
  # file. The objects stay position-independent, as Qt asks of the code that uses it.
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined -no-pie)
endif()
# The tsan build instruments every target, test code included: a test that reads an actor's state
# from its own thread races with the actor as much as the product's code would. GCC warns that
# the sanitizer does not model std::atomic_thread_fence, which Asio issues in two places: when a
# handler completes, where it only adds to the ordering that the scheduler's and the strands'
# mutexes give (which the sanitizer sees), and when the last owner of a shared executor frees it
# (tests/sanitizers/tsan.supp). The instrumentation also hides from GCC 12 that an optional
# returned empty is initialised, and -Wmaybe-uninitialized flags it; the dev build keeps that
# warning.
if(CORVANE_THREAD_SANITIZER)
  target_compile_options(corvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan -Wno-maybe-uninitialized>)
  target_link_options(corvane_options INTERFACE -fsanitize=thread)
endif()
# The fuzz build instruments every library for libFuzzer's coverage; only the fuzz targets link
# libFuzzer itself (fuzz/CMakeLists.txt). Clang 14 cannot emit coroutines that carry both that
# coverage and UBSan's check of indirect calls ("function"), which is left out there.
if(CORVANE_FUZZ)
  target_compile_options(corvane_options INTERFACE -fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()

# corvane_library(<name> [PROGRAM <program>] DEPENDS <targets...>) builds the static library
# corvane_<name> from every source below the folder of the calling CMakeLists.txt; a folder without
# sources yet gives an interface library so that dependents link the same way before and after it
# grows. With PROGRAM, the folder's main.cpp is left out of the library and builds the program,
# which links the library (and through it only what the library depends on).
#
# A subfolder with a CMakeLists.txt of its own is a library of its own: its sources stay out of
# the parent's library and its CMakeLists.txt is added here, where it calls corvane_library with
# the parent's name and its folder's (domain/text gives corvane_domain_text). Split a folder so
# that a program links only the part whose code it calls, with only that part's libraries; the
# parent then names the split-off libraries its own code uses in DEPENDS.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "PROGRAM" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_PROGRAM)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  endif()
  file(GLOB_RECURSE part_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(parts)
  foreach(part_list IN LISTS part_lists)
    cmake_path(GET part_list PARENT_PATH part)
    list(APPEND parts ${part})
  endforeach()
  set(own_sources)
  foreach(source IN LISTS sources)
    set(own TRUE)
    foreach(part IN LISTS parts)
      cmake_path(IS_PREFIX part ${source} inside)
      if(inside)
        set(own FALSE)
      endif()
    endforeach()
    if(own)
      list(APPEND own_sources ${source})
    endif()
  endforeach()

  set(target corvane_${name})
  if(own_sources)
    add_library(${target} STATIC ${own_sources})
    target_link_libraries(${target} PUBLIC corvane_options ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE corvane_options ${ARG_DEPENDS})
  endif()
  if(ARG_PROGRAM)
    add_executable(${ARG_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${ARG_PROGRAM} PRIVATE ${target})
  endif()

  # Only the nearest parts are added here; a part's own parts are added by its corvane_library.
  foreach(part IN LISTS parts)
    set(nearest TRUE)
    foreach(other IN LISTS parts)
      if(NOT other STREQUAL part)
        cmake_path(IS_PREFIX other ${part} inside)
        if(inside)
          set(nearest FALSE)
        endif()
      endif()
    endforeach()
    if(nearest)
      add_subdirectory(${part})
    endif()
  endforeach()
endfunction()

# What nearly every test includes, precompiled once for all the test code whose compile flags
# agree (corvane_test_headers).
set(CORVANE_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <boost/describe/class.hpp>
  <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
  <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp> <boost/asio/use_future.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
  <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <string_view> <variant>
  <vector>)

# Marks a target as test code. Test code is compiled without optimisation: it is most of the
# build's cost and gains nothing from the optimiser, while the code under test keeps the preset's
# flags. Under CORVANE_SANITIZE it is instrumented for memory errors only (see corvane_options).
function(corvane_test_code target)
  set_target_properties(${target} PROPERTIES CORVANE_TEST_CODE ON)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# corvane_test_headers(<target> [OWN]) gives a test target the precompiled test headers. The test
# support library (tests/CMakeLists.txt), which all test code links, precompiles them, and the
# other test targets reuse its header: one header of some 200 MB, compiled once, in place of one
# per test binary. A target whose compile flags differ from the support library's (the -fPIC that
# Qt asks of the interface's tests) cannot use that header and precompiles its own (OWN). GCC refuses a header precompiled with other flags (-Winvalid-pch, an error in the builds
# that set CORVANE_WERROR), so a mismatch fails the build instead of quietly compiling without it.
function(corvane_test_headers target)
  cmake_parse_arguments(ARG "OWN" "" "" ${ARGN})
  if(ARG_OWN OR target STREQUAL "corvane_test_support")
    target_precompile_headers(${target} PRIVATE ${CORVANE_TEST_PRECOMPILED_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM corvane_test_support)
  endif()
endfunction()

# corvane_test_fixtures(<folder> SOURCES <files...> DEPENDS <targets...>) builds the fixtures of
# tests/<folder> that the tests of other folders use as well (files named relative to
# tests/<folder>) into the library corvane_<folder>_fixtures, so that each is compiled once:
# tests/<folder>'s own binary links the library in place of compiling the files again, and the
# binaries of the other folders name it in DEPENDS. Call it before corvane_test_binary.
function(corvane_test_fixtures folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/)
  set(target corvane_${folder}_fixtures)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC corvane_test_support ${ARG_DEPENDS})
  corvane_test_code(${target})
  corvane_test_headers(${target})
  set_property(GLOBAL APPEND PROPERTY corvane_test_fixture_sources ${ARG_SOURCES})
endfunction()

# corvane_test_binary(<folder> [SHARDS <n>] [OWN_PRECOMPILED_HEADERS] DEPENDS <targets...>) builds
# one GoogleTest binary from the tests of tests/<folder> and registers it with CTest as <n> entries
# (default 1), each running one shard of its cases (GoogleTest's own sharding) in one process.
# Starting a sanitizer binary costs far more than most of its cases, so a process per case would
# spend most of the run starting processes; shards still let ctest run a binary's cases in
# parallel. Only failures are printed, so ctest's output on a failure is the failing cases' own.
# OWN_PRECOMPILED_HEADERS: see corvane_test_headers.
function(corvane_test_binary folder)
  cmake_parse_arguments(ARG "OWN_PRECOMPILED_HEADERS" "SHARDS" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  get_property(fixture_sources GLOBAL PROPERTY corvane_test_fixture_sources)
  if(sources AND fixture_sources)
    list(REMOVE_ITEM sources ${fixture_sources})
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(target corvane_${folder}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE corvane_test_support ${ARG_DEPENDS} GTest::gmock_main)
  if(TARGET corvane_${folder}_fixtures)
    target_link_libraries(${target} PRIVATE corvane_${folder}_fixtures)
  endif()
  corvane_test_code(${target})
  if(ARG_OWN_PRECOMPILED_HEADERS)
    corvane_test_headers(${target} OWN)
  else()
    corvane_test_headers(${target})
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${target}.${index})
    add_test(NAME ${test} COMMAND ${target} --gtest_brief=1)
    # A shard runs many cases, so its limit is the sum of theirs rather than one case's.
    # Qt's own leaks, which a process of many widget tests reports, are suppressed by name, and so
    # are the thread sanitizer's reports that are no races (tests/sanitizers/tsan.supp says why).
    set_tests_properties(${test} PROPERTIES TIMEOUT 1500
      ENVIRONMENT "CORVANE_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:print_suppressions=0")
  endforeach()
endfunction()
