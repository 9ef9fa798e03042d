# CPack pre-build script (CPACK_PRE_BUILD_SCRIPTS): adds to the package's
# Depends what dpkg-shlibdeps finds the staged ELF files need.
#
# CPack's own step for this (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) also puts
# ldconfig calls into postinst and postrm whenever a shared object lies
# anywhere under usr/lib, the private usr/lib/korvane included, which the
# loader's cache never reads. So the package turns that step off and runs
# dpkg-shlibdeps here, on a copy of the files laid out as it expects them:
# debian/<package>/DEBIAN next to the files, a debian/control naming the package.
#
# Reads CPACK_TEMPORARY_DIRECTORY (the staged tree), CPACK_DEBIAN_PACKAGE_NAME,
# CPACK_KORVANE_ELF_FILES (paths in the staged tree) and appends to
# CPACK_DEBIAN_PACKAGE_DEPENDS.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
set(tree "debian/${CPACK_DEBIAN_PACKAGE_NAME}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/${tree}/DEBIAN")
file(WRITE "${work}/debian/control"
     "Source: ${CPACK_DEBIAN_PACKAGE_NAME}\n\nPackage: ${CPACK_DEBIAN_PACKAGE_NAME}\nArchitecture: any\n")

set(arguments)
foreach(file IN LISTS CPACK_KORVANE_ELF_FILES)
  if(NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/${file}")
    message(FATAL_ERROR "shlibdeps: ${file} is not in the staged tree")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  file(COPY "${CPACK_TEMPORARY_DIRECTORY}/${file}" DESTINATION "${work}/${tree}/${folder}")
  list(APPEND arguments "-e${tree}/${file}")
endforeach()

execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${result}): ${errors}${output}")
endif()
set(found "${CMAKE_MATCH_1}")
# dpkg-shlibdeps looks for a shlibs entry for every library, our own too, and
# says that it cannot make one from a name without a version such as
# libveldox.so. The private library needs none: korvane and it come together.
foreach(file IN LISTS CPACK_KORVANE_ELF_FILES)
  get_filename_component(name "${file}" NAME)
  string(REPLACE "dpkg-shlibdeps: warning: can't extract name and version from library name '${name}'\n" ""
         errors "${errors}")
endforeach()
if(errors)
  message(WARNING "dpkg-shlibdeps: ${errors}")
endif()
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${found}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${found}")
endif()
file(REMOVE_RECURSE "${work}")
