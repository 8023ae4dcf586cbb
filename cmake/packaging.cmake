# Packages through CPack, made from the same install components as a plain
# `cmake --install` (tool, dev, shlib, codec, license):
#   cpack -G DEB   one Debian package per component, each with the copyright
#                  file and changelog Debian asks for:
#                    zolva         the tool and its manual page
#                    libquil-dev   the quil headers, static library, CMake and
#                                  pkg-config packages
#                    libzolva1     the shared library of the C API (named after
#                                  its SONAME, libzolva.so.1)
#                    libzolva-dev  the codec's headers, static library, the
#                                  shared library's link, CMake and pkg-config
#                                  packages
#                    python3-zolva the Python module, when it is built
#                    zolva-hdf5-plugin the HDF5 filter plugin, when it is built
#   cpack -G ZIP   (Windows builds) zolva-<version>-win32.zip for users: zolva.exe,
#                  LICENSE, README-windows.txt and the manual as text; and
#                  zolva-dev-<version>-win32.zip with the libraries for developers.
# Which components make which package is decided per generator at cpack time,
# in the file that cpack-generators.cmake.in becomes.
set(CPACK_PACKAGE_NAME zolva)
set(CPACK_PACKAGE_VENDOR "zolva developers")
set(CPACK_PACKAGE_CONTACT "zolva developers <maintainers@zolva.invalid>")
# Empty, so that each Debian package takes its synopsis from the first line
# of its component's description instead of sharing the project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build/;/\\\\.cache/")
# Directories that the staging creates, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT DEFINED CPACK_GENERATOR)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
endif()

set(zolva_debian_dir ${PROJECT_BINARY_DIR}/debian)
set(zolva_windows_dir ${PROJECT_BINARY_DIR}/windows)

# --- Debian --------------------------------------------------------------------
# The Debian revision: the packaging's own changes to one upstream version.
# "~zolva" marks packages made here rather than by a distribution: they sort
# below a distribution's own first revision of the same version, and they
# close no bug of Debian's archive as a first upload there would.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1~zolva1)
set(zolva_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE zolva)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The architecture of the target, not of the build machine: a -m32 build on
# amd64 makes i386 packages. Unknown processors are left to CPack, which
# asks dpkg.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zolva_cpu)
if(zolva_cpu MATCHES "^(x86_64|amd64|x64|i[3-6]86|x86)$")
  set(zolva_deb_arch amd64)
  set(zolva_deb_arch32 i386)
elseif(zolva_cpu MATCHES "^(aarch64|arm64|armv[6-8].*)$")
  set(zolva_deb_arch arm64)
  set(zolva_deb_arch32 armhf)
elseif(zolva_cpu MATCHES "^(ppc64le|riscv64|s390x|mips64el)$")
  string(REPLACE ppc64le ppc64el zolva_deb_arch ${zolva_cpu})
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND zolva_deb_arch32)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zolva_deb_arch32})
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8 AND zolva_deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zolva_deb_arch})
elseif(NOT WIN32)
  message(STATUS "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR} "
                 "(${CMAKE_SIZEOF_VOID_P}-byte pointers): cpack -G DEB will ask dpkg")
endif()

# The copyright file and the changelog that every package carries. The
# copyright file takes LICENSE's copyright line, and the text after it as a
# paragraph of the machine-readable format (each line indented by one, blank
# lines as " ."); the changelog is compressed at build time with gzip -9n.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zolva_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$" zolva_license "${zolva_license}")
set(zolva_copyright "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" zolva_license_body "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " zolva_license_body " ${zolva_license_body}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${zolva_debian_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${zolva_debian_dir}/changelog @ONLY)
if(NOT WIN32 AND ZOLVA_GZIP)
  add_custom_command(OUTPUT ${zolva_debian_dir}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E copy changelog changelog.Debian
    COMMAND ${ZOLVA_GZIP} -9nf changelog.Debian
    DEPENDS ${zolva_debian_dir}/changelog
    WORKING_DIRECTORY ${zolva_debian_dir} VERBATIM)
  add_custom_target(zolva_debian_changelog ALL DEPENDS ${zolva_debian_dir}/changelog.Debian.gz)
endif()

set(zolva_deb_components "")
set(zolva_deb_multiarch_same "")
# One Debian package made of the install component COMPONENT:
#   zolva_deb_package(COMPONENT <c> NAME <package> SECTION <section>
#                     [REQUIRES <components>...] [DEPENDS <Debian relations>...]
#                     [STRIP <installed files>...] [MULTIARCH_SAME]
#                     DESCRIPTION <synopsis\nlong part>)
# REQUIRES names components whose packages this one depends on at the same
# version; DEPENDS adds other Debian relations to those that dpkg-shlibdeps
# finds. STRIP lists ELF files, relative to the prefix, to strip as Debian's
# own packaging does beyond CPack's strip: the compiler's .comment and .note
# sections, and the debugging sections of archives, whose symbol tables must
# stay. MULTIARCH_SAME marks a package whose files lie in the multiarch
# directory or are the same on every architecture, so that its packages of
# two architectures install side by side (Multi-Arch: same; CPack before 3.31
# cannot write the field, so cmake/debian/edit-packages.cmake adds it). The
# package's documents go into a component <c>_debian, which only cpack
# installs.
function(zolva_deb_package)
  cmake_parse_arguments(PARSE_ARGV 0 arg "MULTIARCH_SAME" "COMPONENT;NAME;SECTION;DESCRIPTION"
                        "REQUIRES;DEPENDS;STRIP")
  if(arg_MULTIARCH_SAME)
    set(zolva_deb_multiarch_same ${zolva_deb_multiarch_same} ${arg_NAME} PARENT_SCOPE)
  endif()
  string(TOUPPER ${arg_COMPONENT} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${arg_DESCRIPTION}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DEPENDS ${arg_REQUIRES} PARENT_SCOPE)
  if(arg_DEPENDS)
    list(JOIN arg_DEPENDS ", " depends)
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  endif()
  if(TARGET zolva_debian_changelog)
    install(FILES ${zolva_debian_dir}/copyright ${zolva_debian_dir}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME}
            COMPONENT ${arg_COMPONENT}_debian EXCLUDE_FROM_ALL)
  endif()
  if(CMAKE_STRIP AND NOT WIN32)
    foreach(file IN LISTS arg_STRIP)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          --strip-debug --enable-deterministic-archives
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${arg_COMPONENT})
    endforeach()
  endif()
  set(zolva_deb_components ${zolva_deb_components} ${arg_COMPONENT} PARENT_SCOPE)
endfunction()

# The tool's packed relocations (zolva/CMakeLists.txt) need the loader of
# glibc 2.36, which no symbol shows dpkg-shlibdeps.
set(zolva_tool_depends "")
if(ZOLVA_LINKER_PACKS_RELOCS)
  set(zolva_tool_depends DEPENDS "libc6 (>= 2.36)")
endif()
zolva_deb_package(COMPONENT tool NAME zolva SECTION utils ${zolva_tool_depends}
  STRIP ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zolva> DESCRIPTION
"Reversible byte transform toward fewer one bits
zolva c FILE writes FILE.vlx and prints the share of one bits in the input
and in the output; zolva d FILE.vlx writes FILE.vlx.orig, byte for byte the
original. Each byte is coded against the one before it, so data whose
neighbouring bytes are close comes out with few one bits.")

get_target_property(zolva_static_runtime zolva ZOLVA_STATIC_RUNTIME)
if(zolva_static_runtime)
  include(${PROJECT_SOURCE_DIR}/cmake/debian/built_using.cmake)
  zolva_runtime_built_using(zolva_built_using)
endif()

# The static library links only with the C++ runtime it was built against:
# the one of GCC's development package (any one, for other compilers).
set(zolva_quil_depends "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" zolva_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
  set(zolva_quil_depends DEPENDS "libstdc++-${zolva_gcc_major}-dev | libstdc++-dev")
endif()
zolva_deb_package(COMPONENT dev NAME libquil-dev SECTION libdevel MULTIARCH_SAME
  ${zolva_quil_depends}
  STRIP ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:quil> DESCRIPTION
"C++17 support library of zolva (development files)
quil: block pool, pool-backed reference-counted handles, pooled text,
exceptions with a fixed text form, portable error codes, file objects and
buffered streams. Headers, static library and the CMake package
(find_package(quil CONFIG), target quil::quil).")

# The shared library, as Debian's policy has it: a package named after the
# SONAME, with a symbols file (written by hand: each symbol with the version
# that added it), shlibs for tools that read no symbols file, and the
# ldconfig trigger instead of maintainer scripts.
set(zolva_shlib_package libzolva${PROJECT_VERSION_MAJOR})
zolva_deb_package(COMPONENT shlib NAME ${zolva_shlib_package} SECTION libs MULTIARCH_SAME
  STRIP ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zolva_shared> DESCRIPTION
"zolva's byte transform as a shared C library
The zolva transform on memory buffers through a C API: an encoder and a
decoder that carry their state from one call to the next, so a stream can be
coded in pieces of any size, in place or into another buffer, with counts of
one bits. Each byte is coded against the one before it, so data whose
neighbouring bytes are close comes out with few one bits.")
if(NOT WIN32)
  foreach(f symbols shlibs)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${f}.in ${zolva_debian_dir}/${f} @ONLY)
  endforeach()
  set(CPACK_DEBIAN_SHLIB_PACKAGE_CONTROL_EXTRA ${zolva_debian_dir}/symbols
      ${zolva_debian_dir}/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  set(CPACK_DEBIAN_SHLIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/edit-packages.cmake)
  set(ZOLVA_SHLIB_PACKAGE ${zolva_shlib_package})
  # Debian's packages keep libraries and pkg-config files in the multiarch
  # directory, which GNUInstallDirs takes for the prefix /usr.
  if(NOT CMAKE_INSTALL_LIBDIR MATCHES "^lib/.+-linux-gnu")
    message(STATUS "Debian packages: configure with -DCMAKE_INSTALL_PREFIX=/usr to have the "
                   "libraries in Debian's multiarch directory (now ${CMAKE_INSTALL_LIBDIR})")
  endif()
endif()

zolva_deb_package(COMPONENT codec NAME libzolva-dev SECTION libdevel REQUIRES shlib MULTIARCH_SAME
  STRIP ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zolva_codec> DESCRIPTION
"zolva's byte transform as a C and C++17 library (development files)
The zolva transform on memory buffers: an encoder and a decoder that carry
their state from one call to the next, so a stream can be coded in pieces of
any size, in place or into another buffer, with counts of one bits. Headers
<zolva/codec.h> (C) and <zolva/codec.hpp> (C++), the static library, the
link to the shared library, the pkg-config file zolva.pc and the CMake
package (find_package(zolva CONFIG), targets zolva::codec and zolva::zolva).")

# python3-zolva: the Python module, when this build makes it, for the one
# Python version whose ABI it is built for. Its directory is known only when
# installing (python/CMakeLists.txt), so the file to strip names it so.
if(TARGET zolva_python)
  get_target_property(zolva_python_version zolva_python ZOLVA_PYTHON_VERSION)
  string(REGEX MATCH "^[0-9]+" zolva_python_major "${zolva_python_version}")
  string(REGEX MATCH "[0-9]+$" zolva_python_minor "${zolva_python_version}")
  math(EXPR zolva_python_next "${zolva_python_minor} + 1")
  zolva_deb_package(COMPONENT python NAME python3-zolva SECTION python
    DEPENDS "python3 (>= ${zolva_python_version}~)" "python3 (<< ${zolva_python_major}.${zolva_python_next})"
    STRIP "\${zolva_python_dir}/zolva/$<TARGET_FILE_NAME:zolva_python>" DESCRIPTION
"zolva's byte transform for Python 3
The package zolva codes bytes, bytearrays, memoryviews and numpy arrays
without copying them: zolva.encode and zolva.decode for whole streams,
Encoder and Decoder for streams in chunks, with the one-bit shares of the
zolva tool, and zolva.open for files and streams. Each byte is coded
against the one before it, so data whose neighbouring bytes are close comes
out with few one bits. zolva.numcodecs is a numcodecs codec for Zarr and
Dask, found through numcodecs' entry point; zolva.hdf5 gives h5py the HDF5
plugin and its filters; python3 -m zolva c FILE and d FILE are the tool.")
  # Only the codec zolva.numcodecs needs numcodecs; zolva.hdf5 needs h5py and the plugin.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-numcodecs, python3-h5py, zolva-hdf5-plugin")
  # Byte-compiled on install and cleaned on removal, as dh_python3 does.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/python3-zolva.postinst ${zolva_debian_dir}/python/postinst COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/python3-zolva.prerm ${zolva_debian_dir}/python/prerm COPYONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${zolva_debian_dir}/python/postinst
      ${zolva_debian_dir}/python/prerm)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# zolva-hdf5-plugin: the HDF5 filter plugin, when this build makes it, in
# zolva's own directory, which HDF5 reads only when HDF5_PLUGIN_PATH names it.
if(TARGET zolva_hdf5)
  get_target_property(zolva_hdf5_dir zolva_hdf5 ZOLVA_INSTALL_DIR)
  zolva_deb_package(COMPONENT hdf5 NAME zolva-hdf5-plugin SECTION science
    STRIP ${zolva_hdf5_dir}/$<TARGET_FILE_NAME:zolva_hdf5> DESCRIPTION
"zolva's byte transform as an HDF5 filter plugin
An HDF5 filter that codes each chunk of a dataset as one zolva stream, in
place: after HDF5's shuffle filter on 16-bit integers, and on 8-bit images,
it leaves gzip and other compressors data that they store in less space.
The plugin lies in /usr/lib/<multiarch>/zolva/hdf5, not in HDF5's own
plugin directory: its filter ID (${ZOLVA_HDF5_FILTER_ID}) is one that HDF5 leaves for
testing, not registered, so HDF5 loads it only when HDF5_PLUGIN_PATH names
that directory.")
endif()

# --- Windows -------------------------------------------------------------------
if(WIN32)
  # For users, at the ZIP's top: the program, the licence, a README and the
  # manual rendered as text, all with CR LF line ends for Notepad.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zolva_windows_dir}/LICENSE @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README-windows.txt.in
                 ${zolva_windows_dir}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS zolva RUNTIME DESTINATION . COMPONENT windows_user EXCLUDE_FROM_ALL)
  install(FILES ${zolva_windows_dir}/LICENSE ${zolva_windows_dir}/README-windows.txt
          DESTINATION . COMPONENT windows_user EXCLUDE_FROM_ALL)
  install(FILES ${zolva_windows_dir}/LICENSE DESTINATION . COMPONENT windows_dev EXCLUDE_FROM_ALL)
  find_program(ZOLVA_GROFF groff)
  if(ZOLVA_GROFF)
    set(manual ${zolva_windows_dir}/zolva-manual.txt)
    add_custom_command(OUTPUT ${manual}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${ZOLVA_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/zolva/zolva.1
              -DOUTPUT=${manual} -P ${PROJECT_SOURCE_DIR}/cmake/windows/render-manual.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/zolva/zolva.1 ${PROJECT_SOURCE_DIR}/cmake/windows/render-manual.cmake
      VERBATIM)
    add_custom_target(zolva_manual_text ALL DEPENDS ${manual})
    install(FILES ${manual} DESTINATION . COMPONENT windows_user EXCLUDE_FROM_ALL)
  else()
    message(STATUS "groff not found (Debian package groff-base): the Windows ZIP goes without "
                   "the manual")
  endif()
  set(zolva_zip_user zolva-${PROJECT_VERSION}-win32)
  set(zolva_zip_dev zolva-dev-${PROJECT_VERSION}-win32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REPLACE win32 win64 zolva_zip_user ${zolva_zip_user})
    string(REPLACE win32 win64 zolva_zip_dev ${zolva_zip_dev})
  endif()
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-generators.cmake.in
               ${PROJECT_BINARY_DIR}/cpack-generators.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-generators.cmake)
include(CPack)
