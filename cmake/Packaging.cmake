# A Debian package of the installed program: `cpack -G DEB` in the build folder gives
# ostrivel_<version>-<revision>_<arch>.deb (scripts/package.sh builds it with Debian's compiler
# flags and checks it with lintian).
#
# The package holds whatever `cmake --install` installs: programs wherever they are installed
# (stripped, their libraries found by dpkg-shlibdeps), the manual page, the desktop files and
# the documents Debian asks for (data/debian/copyright, the changelog as changelog.Debian.gz).
# The files lie at the install prefix the program was configured with, so the folders compiled
# into it (the shared text converters) are those the package installs. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for a package that follows Debian's layout.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packaging: install prefix is ${CMAKE_INSTALL_PREFIX}; "
                 "use -DCMAKE_INSTALL_PREFIX=/usr for a Debian package")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrivel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision is that of the changelog's latest entry, which must be for this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog latest_entry LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT latest_entry MATCHES "^ostrivel \\(${version_pattern}-([0-9]+)\\) ")
  message(FATAL_ERROR "data/debian/changelog: the latest entry is \"${latest_entry}\"; "
                      "add one for ostrivel (${PROJECT_VERSION}-1) before building")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
set(CPACK_PACKAGE_VENDOR "Ostrivel developers")
set(CPACK_PACKAGE_CONTACT "Ostrivel developers <dev@ostrivel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "try out web page source beside its rendering")
# One string without ";" (CMake would read that as a list separator and drop it); lines of at
# most 80 characters, as Debian's description format asks.
set(CPACK_PACKAGE_DESCRIPTION [=[Ostrivel is a small desktop tool for trying out web page source: an editor
for the HTML source on the left and a browser engine that shows the page on
the right. F7 shows the editor's text in the browser pane, documents can be
opened as plain text or RTF, and the source can be saved to a file. Texts are
handled as Simplified Chinese (GBK) bytes.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Installed programs lose their debug information (the package ships no debug symbols), and
# every ELF file in the package is then stripped as Debian's tools do it.
set(CPACK_STRIP_FILES ON)
set(CPACK_OSTRIVEL_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripStaged.cmake)
# Debian's permissions whatever the builder's umask: folders 0755, files as installed (0644,
# programs 0755), control files 0644 and maintainer scripts 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ostrivel.example.org")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries (GTK, gtkmm, GtkSourceView, WebKitGTK, the C and C++ run-time) are found by
# dpkg-shlibdeps from the binary; the font that stands in for 宋体 is not linked, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-arphic-uming")

include(CPack)
