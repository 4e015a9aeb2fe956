# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later
# CPack pre-build script: takes the .comment and .note sections (compiler version strings that
# the C runtime's start files bring in even with -fno-ident) out of every ELF file staged for
# the packages, as Debian's dh_strip does. CPACK_STRIP_FILES has already stripped them.
if(NOT CPACK_ALEMBIX_OBJCOPY)
    message(FATAL_ERROR "strip-comments.cmake: CPACK_ALEMBIX_OBJCOPY is not set")
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_file IN LISTS _files)
    if(IS_SYMLINK "${_file}")
        continue()
    endif()
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(NOT _magic STREQUAL "7f454c46")
        continue()
    endif()
    execute_process(COMMAND "${CPACK_ALEMBIX_OBJCOPY}" --remove-section=.comment --remove-section=.note "${_file}"
        RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "strip-comments.cmake: objcopy failed on ${_file}")
    endif()
endforeach()
