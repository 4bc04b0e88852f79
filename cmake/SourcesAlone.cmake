# Each source compiles on its own. In a unity batch a source sees every header that the sources
# before it include, so a source that uses a header it does not include still compiles there. The
# target corvane_sources_alone compiles each source of each batch alone, with its target's compile
# settings, so that such a source fails to compile. It stops once the compiler has parsed the
# source and instantiated its templates (-fsyntax-only), which is where a missing declaration
# shows, and generates no code, which the batches' objects already do: in the release build that
# costs far less than compiling each source alone at -O3 besides. It is no part of `all`;
# `make release-check`, and so CI, builds it in the release configuration.

add_custom_target(corvane_sources_alone)

# corvane_check_sources_alone(<targets...>) adds to corvane_sources_alone, for each target that
# compiles its sources in batches, an object library <target>_alone that compiles those sources
# alone. It is added once the calling folder's CMakeLists.txt is read, so that it takes the
# target's settings as that folder leaves them.
function(corvane_check_sources_alone)
  foreach(target IN LISTS ARGN)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL corvane_add_sources_alone_check [[${target}]])")
  endforeach()
endfunction()

function(corvane_add_sources_alone_check target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  # The sources that CMake puts in batches: it leaves out those marked to stay out and those with
  # compile settings of their own (see the UNITY_BUILD property), which compile alone already.
  get_target_property(sources ${target} SOURCES)
  set(batched)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "[.]cpp$")
      continue()
    endif()
    set(alone FALSE)
    foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
        INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND batched ${source})
    endif()
  endforeach()
  # A batch of one source is that source compiled alone. The few sources that
  # cmake/CompilerFalsePositives.cmake gives options of their own once every folder is read leave
  # the batches after this choice, and are checked here although the build compiles them alone.
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()

  # The target's own compile settings and its links, which bring those of the libraries it uses;
  # not its precompiled headers, which would stand in for includes.
  set(check ${target}_alone)
  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${batched})
  foreach(property IN ITEMS COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES INCLUDE_DIRECTORIES
      LINK_LIBRARIES CORVANE_TEST_CODE)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${check} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_compile_options(${check} PRIVATE -fsyntax-only)
  # The compiler writes no object file without code; cmake/compile-without-code writes an empty
  # one once the source passes, so that it is checked again only when it or what it includes
  # changes.
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/compile-without-code ${CMAKE_CXX_COMPILER_LAUNCHER})
  set_target_properties(${check} PROPERTIES UNITY_BUILD OFF CXX_COMPILER_LAUNCHER "${launcher}")
  add_dependencies(corvane_sources_alone ${check})
endfunction()
