# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later
# CPack-time settings (CPACK_PROJECT_CONFIG_FILE) for libmailrun1, from the library just built:
# - its symbols file, written by dpkg-gensymbols from packaging/debian/libmailrun1/symbols,
#   failing on any new or missing symbol;
# - its Depends, from dpkg-shlibdeps run here rather than by CPack, which would also put
#   ldconfig calls into maintainer scripts that the package's ldconfig trigger makes needless.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

file(REAL_PATH "${CPACK_ALEMBIX_MAILRUN_LIBRARY}" _library)
set(_work "${CPACK_ALEMBIX_MAILRUN_CONTROL_DIR}")
file(MAKE_DIRECTORY "${_work}/debian")

execute_process(
    COMMAND dpkg-gensymbols -plibmailrun1 "-v${CPACK_PACKAGE_VERSION}" -c4 "-e${_library}"
            "-I${CPACK_ALEMBIX_MAILRUN_SYMBOLS}" "-O${_work}/symbols"
    WORKING_DIRECTORY "${_work}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "libmailrun1: the exported symbols differ from ${CPACK_ALEMBIX_MAILRUN_SYMBOLS}:\n${_out}")
endif()

# dpkg-shlibdeps wants a debian/control; the library's own is not needed for its Depends.
file(WRITE "${_work}/debian/control" "")
execute_process(
    COMMAND dpkg-shlibdeps -O "-e${_library}"
    WORKING_DIRECTORY "${_work}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "libmailrun1: dpkg-shlibdeps failed:\n${_err}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_MAILRUN_PACKAGE_DEPENDS "${_out}")
