# Installs "share/applications/corvane.desktop" below the install prefix, its Exec key naming the
# installed corvane. Run by `cmake --install`, which sets CMAKE_INSTALL_PREFIX; the install rules
# set CORVANE_DESKTOP_TEMPLATE and CORVANE_DESKTOP_STAGING.

# The program as one argument of an Exec key: in double quotes, with the characters that the
# format reserves inside quotes escaped, then the value's own escapes, and "%" doubled so that it
# is not taken for a field code.
set(argument "${CMAKE_INSTALL_PREFIX}/bin/corvane")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\"" "\\\"" argument "${argument}")
string(REPLACE "`" "\\`" argument "${argument}")
string(REPLACE "$" "\\$" argument "${argument}")
set(argument "\"${argument}\"")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
set(CORVANE_EXEC "${argument}")

configure_file("${CORVANE_DESKTOP_TEMPLATE}" "${CORVANE_DESKTOP_STAGING}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${CORVANE_DESKTOP_STAGING}")
