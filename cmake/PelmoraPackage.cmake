# `cpack -G DEB` in a build folder makes pelmora_<version>_<arch>.deb of what `cmake --install`
# puts in place, its library dependencies worked out from the binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pelmora authors")
set(CPACK_PACKAGE_CONTACT "The Pelmora authors <pelmora@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for recorded position tracks, coloured by time")
# Lines as the package shows them, under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Pelmora opens GPX files and plain-text track files and draws the track as
a line coloured by time, from black at the first point through blue, cyan,
green, yellow, red and magenta to white at the last. A zoom slider, dragging
and the mouse wheel move about the track.

From the command line it draws a track into a PNG image or prints a summary of
it, without a display.")
include(CPack)
