# Shared compile settings and the helpers that declare the project's libraries and test binaries.

add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
target_include_directories(corvane_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(corvane_options INTERFACE BOOST_ASIO_NO_DEPRECATED)
if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()

# corvane_library(<name> DEPENDS <targets...>) builds the static library corvane_<name> from every
# source below the folder of the calling CMakeLists.txt; a folder without sources yet gives an
# interface library so that dependents link the same way before and after it grows.
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target corvane_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC corvane_options ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE corvane_options ${ARG_DEPENDS})
  endif()
endfunction()

# corvane_test_binary(<folder> DEPENDS <targets...>) builds one GoogleTest binary from the tests
# of tests/<folder> and registers every test case with CTest.
function(corvane_test_binary folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target corvane_${folder}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE corvane_test_support ${ARG_DEPENDS} GTest::gmock_main)
  # Test code is compiled without optimisation: it is most of the build's cost and gains nothing
  # from the optimiser, while the code under test keeps the preset's flags.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "CORVANE_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endfunction()
