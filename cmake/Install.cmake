# Installation (`cmake --install`, `make install`) and the Debian package
# (`make package`, CPack DEB).
#
#   bin/korvane
#   bin/korvane-record                          recording without a window
#   bin/korvane-export                          a recording to CSV
#   lib/korvane/libveldox.so                    the simulated board, private
#   share/applications/korvane.desktop
#   share/metainfo/org.korvane.korvane.metainfo.xml
#   share/icons/hicolor/<N>x<N>/apps/korvane.png, N = 16 ... 256
#   share/icons/hicolor/scalable/apps/korvane.svg
#   share/man/man1/korvane.1.gz, korvane-record.1.gz, korvane-export.1.gz
#   share/doc/korvane/copyright, changelog.gz
#
# The library sits in a folder of the programs' own, so it is no public
# unversioned library and the loader's cache never hears of it. Each
# installed program finds it through a run-time search path relative to
# itself, so a prefix can be moved as a whole; LD_LIBRARY_PATH still comes
# first, which is how a real device library of the same C interface is put
# in its place without touching the install.
include(GNUInstallDirs)

# tests/install computes the same folder.
set(KORVANE_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/korvane)
set(KORVANE_ICON_SIZES 16 22 24 32 48 64 128 256)

set(programs korvane korvane-record korvane-export)
set(installed_runpath "$ORIGIN/../${KORVANE_PRIVATE_LIBDIR}")

# Run-time search paths. CMake's own way, a build-tree path that the install
# rewrites, leaves a ':' at the end of the build tree's path (room it keeps
# for the rewrite): an empty entry, which the loader reads as the current
# folder, so a program started in a folder of data would load libraries from
# it. So CMake links these targets with their install path (none), the build
# tree gets its one folder by a linker option, and the install writes its
# path over it. libveldox.so needs none: HDF5's run-time library is in the
# system's folder, only its link-time name is not.
set_target_properties(${programs} veldox PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
get_target_property(veldox_folder veldox LIBRARY_OUTPUT_DIRECTORY)
if(NOT veldox_folder)
  get_target_property(veldox_folder veldox BINARY_DIR)
endif()
# The installed path is written in place of the build tree's, so the latter
# must be at least as long: a short build folder is listed again (the same
# folder twice, no new place searched).
set(build_runpath ${veldox_folder})
string(LENGTH "${installed_runpath}" needed)
string(LENGTH "${build_runpath}" have)
while(have LESS needed)
  string(APPEND build_runpath ":${veldox_folder}")
  string(LENGTH "${build_runpath}" have)
endwhile()
foreach(program IN LISTS programs)
  target_link_options(${program} PRIVATE "LINKER:-rpath,${build_runpath}")
endforeach()

install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program IN LISTS programs)
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                              NEW_RPATH [[${installed_runpath}]])")
endforeach()
install(TARGETS veldox LIBRARY DESTINATION ${KORVANE_PRIVATE_LIBDIR})

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${packaging}/korvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/org.korvane.korvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS KORVANE_ICON_SIZES)
  install(FILES ${packaging}/icons/${size}x${size}/apps/korvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${packaging}/korvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and changelog, compressed as Debian wants them: gzip at its
# best, with no name or time stamp inside, so the same text gives the same file.
set(docs_dir ${CMAKE_CURRENT_BINARY_DIR}/docs)
set(compressed)
foreach(source ${packaging}/man/korvane.1 ${PROJECT_SOURCE_DIR}/tools/korvane-record/korvane-record.1
               ${PROJECT_SOURCE_DIR}/tools/korvane-export/korvane-export.1
               ${packaging}/debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${docs_dir}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${docs_dir}
                     COMMAND gzip -9n -c ${source} > ${docs_dir}/${name}.gz
                     DEPENDS ${source}
                     VERBATIM)
  list(APPEND compressed ${docs_dir}/${name}.gz)
endforeach()
add_custom_target(korvane_docs ALL DEPENDS ${compressed})
install(FILES ${docs_dir}/korvane.1.gz ${docs_dir}/korvane-record.1.gz ${docs_dir}/korvane-export.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/debian/copyright ${docs_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane)

# ---- Debian package ------------------------------------------------------------

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KORVANE_MAINTAINER "Korvane developers <developers@korvane.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "engineering panel for a 16-channel USB analog-input board")
# Lines within 80 columns; a semicolon would split the CMake list.
set(CPACK_PACKAGE_DESCRIPTION "Korvane finds the attached boards, sends their configuration block,
runs calibrations, writes firmware registers and streams clocked continuous
acquisition, drawing every block as a 16-colour dot plot, with each step in an
operation log. korvane-record records a stream to an HDF5 file without a
window, and korvane-export writes a recording to CSV in volts.

It ships a simulated board as a private libveldox.so, and a real device
library of the same C interface takes its place when it comes first on the
loader's search path.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The captions were laid out for Liberation Sans; in DejaVu Sans, which a
# fresh system has, some of them are cut off.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# The rest of Depends comes from the ELF files themselves through
# dpkg-shlibdeps: the Qt 6 libraries, HDF5, the C and C++ runtimes
# (libveldox.so is our own, in the package). Run by our script, not by CPack's step, which
# would add ldconfig calls for the private library (see the script).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${packaging}/debian/shlibdeps.cmake)
string(REGEX REPLACE "^/" "" packaged_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_KORVANE_ELF_FILES ${packaged_prefix}/${CMAKE_INSTALL_BINDIR}/korvane
                            ${packaged_prefix}/${CMAKE_INSTALL_BINDIR}/korvane-record
                            ${packaged_prefix}/${CMAKE_INSTALL_BINDIR}/korvane-export
                            ${packaged_prefix}/${KORVANE_PRIVATE_LIBDIR}/libveldox.so)

set(CPACK_GENERATOR DEB)
include(CPack)
