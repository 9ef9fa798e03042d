# Installation (`cmake --install`, `make install`) and the Debian package
# (`make package`, CPack DEB).
#
#   bin/korvane
#   <libdir>/libveldox.so                       the simulated board
#   share/applications/korvane.desktop
#   share/icons/hicolor/scalable/apps/korvane.svg
#   share/icons/hicolor/256x256/apps/korvane.png
#
# The installed korvane finds libveldox.so next door through a run-time
# search path relative to itself, so a prefix can be moved as a whole.
# LD_LIBRARY_PATH still comes first, which is how a real device library of
# the same C interface is put in its place without touching the install.
include(GNUInstallDirs)

set_target_properties(korvane PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS veldox LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# ---- Debian package ------------------------------------------------------------

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "engineering panel for a 16-channel USB analog-input board")
# One string: a semicolon would split a CMake list.
set(CPACK_PACKAGE_DESCRIPTION "Korvane finds the attached boards, sends their configuration block, \
runs calibrations, writes firmware registers and streams clocked continuous acquisition, drawing \
every block as a 16-colour dot plot with each step in an operation log. It ships a simulated board \
as libveldox.so, and a real device library of the same C interface takes its place.")
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the ELF files themselves (dpkg-shlibdeps): the Qt 6
# libraries, the C and C++ runtimes. libveldox.so is our own, in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The captions were laid out for Liberation Sans; in DejaVu Sans, which a
# fresh system has, some of them are cut off. Added to what shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")

set(CPACK_GENERATOR DEB)
include(CPack)
