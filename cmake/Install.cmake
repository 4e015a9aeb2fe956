# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What `cmake --install` adds for a desktop install beside the programs and
# libraries that each folder installs itself: the menu entry, the icon, the
# AppStream metainfo, the man pages and the Debian documentation files.
# Install rules without a COMPONENT belong to "alembix" (see the top level).

set(_pkg "${PROJECT_SOURCE_DIR}/packaging")

install(FILES "${_pkg}/org.alembix.Alembix.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT alembix)
install(FILES "${_pkg}/alembix.svg" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT alembix)
install(FILES "${_pkg}/org.alembix.Alembix.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT alembix)

# Man pages go in compressed, as Debian wants them; -n keeps the bytes
# independent of the build time.
find_program(ALEMBIX_GZIP gzip REQUIRED)
set(_man_pages
    alembix:alembix alembix-onewire:alembix ds2480b-emulator:alembix
    mailrun-send:mailrun-tools mailrun-demo:mailrun-tools)
set(_man_outputs "")
foreach(entry IN LISTS _man_pages)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 _page)
    list(GET entry 1 _component)
    set(_out "${PROJECT_BINARY_DIR}/man/${_page}.1.gz")
    add_custom_command(OUTPUT "${_out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
        COMMAND ${ALEMBIX_GZIP} -9nc "${_pkg}/man/${_page}.1" > "${_out}"
        DEPENDS "${_pkg}/man/${_page}.1"
        VERBATIM)
    list(APPEND _man_outputs "${_out}")
    install(FILES "${_out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${_component})
endforeach()
add_custom_target(alembix-man ALL DEPENDS ${_man_outputs})

# The copyright and changelog files every Debian package carries, under the
# package's own name.
set(ALEMBIX_PACKAGE_MAINTAINER "Alembix developers <alembix@alembix.invalid>" CACHE STRING
    "Maintainer of the Debian packages: name <address>")
set(ALEMBIX_DEB_PACKAGES
    alembix:alembix
    libmailrun1:mailrun
    libmailrun-dev:mailrun-dev
    mailrun-tools:mailrun-tools
    mailrun-designer-plugin:mailrun-designer)
foreach(entry IN LISTS ALEMBIX_DEB_PACKAGES)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 _name)
    list(GET entry 1 _component)
    set(_dir "${PROJECT_BINARY_DIR}/debian-doc/${_name}")
    set(DEB_PACKAGE_NAME ${_name})
    set(DEB_VERSION ${PROJECT_VERSION})
    set(DEB_MAINTAINER "${ALEMBIX_PACKAGE_MAINTAINER}")
    configure_file("${_pkg}/debian/changelog.in" "${_dir}/changelog" @ONLY)
    add_custom_command(OUTPUT "${_dir}/changelog.gz"
        COMMAND ${ALEMBIX_GZIP} -9nc "${_dir}/changelog" > "${_dir}/changelog.gz"
        DEPENDS "${_dir}/changelog"
        VERBATIM)
    add_custom_target(alembix-doc-${_name} ALL DEPENDS "${_dir}/changelog.gz")
    install(FILES "${_pkg}/debian/copyright" "${_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_component})
    # The lintian tags that stay, each with its reason.
    if(EXISTS "${_pkg}/lintian-overrides/${_name}")
        install(FILES "${_pkg}/lintian-overrides/${_name}"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${_component})
    endif()
endforeach()
