# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Debian packages with CPack, one per component:
#   alembix                  alembix, alembix-onewire, ds2480b-emulator, the data, menu entry
#   libmailrun1              the shared library
#   libmailrun-dev           headers, the CMake package, the pkg-config file
#   mailrun-tools            mailrun-send, mailrun-demo
#   mailrun-designer-plugin  the Qt Designer plugin
# scripts/package builds them from a release build configured for /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME alembix)
set(CPACK_PACKAGE_VENDOR "The Alembix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ALEMBIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL alembix mailrun mailrun-dev mailrun-tools)
if(TARGET mailrun-designer)
    list(APPEND CPACK_COMPONENTS_ALL mailrun-designer)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALEMBIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmailrun1 brings its own shlibs and symbols files (below): CPack would write shlibs for every
# package and warn about the Designer plugin, a module without a soname.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# No .comment or .note sections in the packaged binaries (packaging/strip-comments.cmake).
set(CPACK_ALEMBIX_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/strip-comments.cmake")
# The tools and the plugin link libmailrun.so.1 from this build; their
# dependency on libmailrun1 comes from the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/mailsender")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# alembix
set(CPACK_DEBIAN_ALEMBIX_PACKAGE_NAME alembix)
set(CPACK_DEBIAN_ALEMBIX_PACKAGE_SECTION science)
set(CPACK_DEBIAN_ALEMBIX_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
set(CPACK_COMPONENT_ALEMBIX_DESCRIPTION
    "controller for a small home still
Alembix watches the temperature of a small home still through DS18B20
thermometers on a 1-Wire bus and steers its heaters and its take-off valve
during a distillation or rectification run. It drives serial DS2480B
adapters and comes with a simulated still.
.
This package holds the program (its window is in Russian), alembix-onewire
to check the wiring, ds2480b-emulator to try the serial path without
hardware, and the tables and sounds the program uses.")

# libmailrun1
set(CPACK_DEBIAN_MAILRUN_PACKAGE_NAME libmailrun1)
set(CPACK_DEBIAN_MAILRUN_PACKAGE_SECTION libs)
# Its symbols file and Depends come from packaging/cpack-config.cmake at cpack time; CPack's own
# dpkg-shlibdeps run would add maintainer scripts calling ldconfig, which the ldconfig trigger
# (as Debian wants) makes needless.
set(CPACK_DEBIAN_MAILRUN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack-config.cmake")
get_target_property(MAILRUN_VERSION mailrun VERSION)
get_target_property(MAILRUN_SOVERSION mailrun SOVERSION)
get_target_property(_mailrun_dir mailrun BINARY_DIR)
set(CPACK_ALEMBIX_MAILRUN_LIBRARY "${_mailrun_dir}/libmailrun.so.${MAILRUN_SOVERSION}")
set(CPACK_ALEMBIX_MAILRUN_SYMBOLS "${PROJECT_SOURCE_DIR}/packaging/debian/libmailrun1/symbols")
set(CPACK_ALEMBIX_MAILRUN_CONTROL_DIR "${PROJECT_BINARY_DIR}/packaging/libmailrun1")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/libmailrun1/shlibs.in"
    "${CPACK_ALEMBIX_MAILRUN_CONTROL_DIR}/shlibs" @ONLY)
set(CPACK_DEBIAN_MAILRUN_PACKAGE_CONTROL_EXTRA
    "${CPACK_ALEMBIX_MAILRUN_CONTROL_DIR}/shlibs"
    "${CPACK_ALEMBIX_MAILRUN_CONTROL_DIR}/symbols"
    "${PROJECT_SOURCE_DIR}/packaging/debian/libmailrun1/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_MAILRUN_DESCRIPTION
    "mail-sender control for Qt programs - shared library
Mailrun provides MailrunAgent, a mail-sender control for Qt host programs:
an invisible QWidget configured through Qt properties that sends one
message over SMTP with Base64 attachments and a windows-1251 or KOI8-R text
part, and reports through the signals SessionOver and SessionError.
.
This package holds the shared library.")

# libmailrun-dev
set(CPACK_DEBIAN_MAILRUN-DEV_PACKAGE_NAME libmailrun-dev)
set(CPACK_DEBIAN_MAILRUN-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_MAILRUN-DEV_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_MAILRUN-DEV_DEPENDS mailrun)
set(CPACK_COMPONENT_MAILRUN-DEV_DESCRIPTION
    "mail-sender control for Qt programs - development files
Mailrun provides MailrunAgent, a mail-sender control for Qt host programs
that sends one message over SMTP with attachments.
.
This package holds the headers, the CMake package (find_package(Mailrun))
and the pkg-config file (mailrun).")

# mailrun-tools
set(CPACK_DEBIAN_MAILRUN-TOOLS_PACKAGE_NAME mailrun-tools)
set(CPACK_DEBIAN_MAILRUN-TOOLS_PACKAGE_SECTION mail)
set(CPACK_COMPONENT_MAILRUN-TOOLS_DEPENDS mailrun)
set(CPACK_COMPONENT_MAILRUN-TOOLS_DESCRIPTION
    "mail-sender control for Qt programs - command-line and demo hosts
Mailrun provides MailrunAgent, a mail-sender control for Qt host programs
that sends one message over SMTP with attachments.
.
This package holds mailrun-send, which sends one message from the command
line, and mailrun-demo, a window with the control's fields.")

# mailrun-designer-plugin
set(CPACK_DEBIAN_MAILRUN-DESIGNER_PACKAGE_NAME mailrun-designer-plugin)
set(CPACK_DEBIAN_MAILRUN-DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_MAILRUN-DESIGNER_PACKAGE_ENHANCES "designer-qt6")
set(CPACK_COMPONENT_MAILRUN-DESIGNER_DEPENDS mailrun)
set(CPACK_COMPONENT_MAILRUN-DESIGNER_DESCRIPTION
    "mail-sender control for Qt programs - Qt Designer plugin
Mailrun provides MailrunAgent, a mail-sender control for Qt host programs
that sends one message over SMTP with attachments.
.
This package puts MailrunAgent into Qt Designer's widget box, with its
properties in the property editor.")

include(CPack)
