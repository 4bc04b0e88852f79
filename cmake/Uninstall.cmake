# Removes the files that `make install` installed, as the install's manifest lists them:
#   cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake
# Folders are left in place: other programs may keep files in them.
if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "usage: cmake -DMANIFEST=<build folder>/install_manifest.txt -P cmake/Uninstall.cmake")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to remove: ${MANIFEST} does not exist; it is written by make install.")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
