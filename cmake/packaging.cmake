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

# python3-zolva: the Python module, when this build makes it. Its copyright
# and changelog are installed only when packaging for /usr.
if(TARGET zolva_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  get_target_property(zolva_python_version zolva_python ZOLVA_PYTHON_VERSION)
  set(CPACK_COMPONENT_PYTHON_DISPLAY_NAME "zolva for Python 3")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Reversible byte transform toward fewer one bits (Python 3)
The module zolva codes bytes, bytearrays, memoryviews and numpy arrays
without copying them: zolva.encode and zolva.decode for whole streams,
Encoder and Decoder for streams in chunks, with the one-bit shares of the
zolva tool. Each byte is coded against the one before it, so data whose
neighbouring bytes are close comes out with few one bits.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zolva)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one Python version's ABI.
  string(REGEX MATCH "^[0-9]+" zolva_python_major "${zolva_python_version}")
  string(REGEX MATCH "[0-9]+$" zolva_python_minor "${zolva_python_version}")
  math(EXPR zolva_python_next "${zolva_python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${zolva_python_version}~), python3 (<< ${zolva_python_major}.${zolva_python_next})")
  # Debian's copyright and changelog, only when packaging for /usr.
  string(TIMESTAMP zolva_python_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP zolva_python_year "%Y" UTC)
  set(zolva_python_doc ${PROJECT_BINARY_DIR}/python3-zolva-doc)
  file(WRITE ${zolva_python_doc}/copyright "python3-zolva: the Python module of zolva.

Copyright (C) ${zolva_python_year} zolva developers <maintainers@zolva.invalid>
")
  file(WRITE ${zolva_python_doc}/changelog "python3-zolva (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${zolva_python_date}
")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      execute_process(COMMAND gzip -9nf \"${zolva_python_doc}/changelog\" -c
                      OUTPUT_FILE \"${zolva_python_doc}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/python3-zolva\" TYPE FILE
           FILES \"${zolva_python_doc}/copyright\" \"${zolva_python_doc}/changelog.gz\")
    endif()" COMPONENT python)
endif()

include(CPack)
