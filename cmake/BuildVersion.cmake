# Writes the source that defines ui::BuildVersion (app/ui/BuildVersion.hpp), run by the build as a
# script on every build: cmake -DSOURCE_DIR=… -DOUTPUT=… -DVERSION=… [-DBUILD_NUMBER=…] -P this file.
# The build number is BUILD_NUMBER when it is given, else the number of commits of the history
# at SOURCE_DIR, else the day of the build (UTC, YYYYMMDD). The file is replaced only when its
# text changes, so that what depends on it is rebuilt only for a new number.
if(NOT BUILD_NUMBER)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
      OUTPUT_VARIABLE BUILD_NUMBER OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result
      ERROR_QUIET)
    if(NOT git_result EQUAL 0 OR NOT BUILD_NUMBER MATCHES "^[0-9]+$")
      set(BUILD_NUMBER "")
    endif()
  endif()
endif()
if(NOT BUILD_NUMBER)
  string(TIMESTAMP BUILD_NUMBER "%Y%m%d" UTC)
endif()

set(text "// Written by cmake/BuildVersion.cmake at each build; not to be edited.
#include \"app/ui/BuildVersion.hpp\"

namespace corvane::ui {

std::string_view BuildVersion::version() {
    return \"${VERSION}\";
}

std::string_view BuildVersion::buildNumber() {
    return \"${BUILD_NUMBER}\";
}

} // namespace corvane::ui
")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
