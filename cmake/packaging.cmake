# Debian packages through CPack: `cpack -G DEB` in the build tree gives
#   zolva        the tool and its manual page
#   libquil-dev  the quil headers, static library and CMake package
# Both take their version from the project.
set(CPACK_PACKAGE_NAME zolva)
set(CPACK_PACKAGE_VENDOR "zolva developers")
set(CPACK_PACKAGE_CONTACT "zolva developers <maintainers@zolva.invalid>")
# Empty, so that each Debian package takes its synopsis from the first line
# of its component's description instead of sharing the project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build/;/\\\\.cache/")
if(NOT DEFINED CPACK_GENERATOR)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
endif()

set(CPACK_COMPONENTS_ALL tool dev)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "zolva")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "Reversible byte transform toward fewer one bits
zolva c FILE writes FILE.vlx and prints the share of one bits in the input
and in the output; zolva d FILE.vlx writes FILE.vlx.orig, byte for byte the
original. Each byte is coded against the one before it, so data whose
neighbouring bytes are close comes out with few one bits.")
set(CPACK_COMPONENT_DEV_DISPLAY_NAME "quil development files")
set(CPACK_COMPONENT_DEV_DESCRIPTION "C++17 support library of zolva (development files)
quil: block pool, pool-backed reference-counted handles, pooled text,
exceptions with a fixed text form, portable error codes, file objects and
buffered streams. Headers, static library and the CMake package
(find_package(quil CONFIG), target quil::quil).")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zolva)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquil-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

include(CPack)
