# `cpack -G DEB` in the build folder makes the Debian package: the programs in one folder under
# /usr/lib, `veilmark` on PATH, desktop entries, the icon, the help and the manual page. The
# dependencies come from the shared libraries the programs use (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME veilmark)
set(CPACK_PACKAGE_VENDOR "The Veilmark developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide mail addresses in web pages from harvesters")
# One string: parts given apart would be joined as a CMake list, with ";" between the lines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Veilmark turns text into HTML character references, percent codes in link\n"
    "values or small JavaScript fragments, so that a browser shows it unchanged\n"
    "while programs that harvest mail addresses cannot read it. The package holds\n"
    "the Veilmark windows, the folder converters Foldwrap and Mailshade, the font\n"
    "tool Typepick, and the veilmark command for scripts and site builds, which\n"
    "also reports how exposed each address of a page is.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Veilmark developers <maintainers@veilmark.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://veilmark.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime library lives beside the programs, found through their $ORIGIN run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The translations of Qt's own texts and Qt's Wayland plugin are loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
# `veilmark check` reads pages in a real browser (tier 3) where one is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No ldconfig calls for the private libraries (see the script).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebWithoutLdconfig.cmake)
include(CPack)
