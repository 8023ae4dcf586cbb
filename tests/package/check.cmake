# Builds and runs the consumer project against quil and the zolva codec, as
# another project would:
#   MODE=install  installs the build tree into a fresh prefix, checks that
#                 exactly the expected files landed there, moves the prefix
#                 (the packages must be relocatable) and uses it through
#                 find_package;
#   MODE=subdir   adds the source tree as a subdirectory, and checks that it
#                 brings no target or cache entry of its own development.
# Run as: cmake -DMODE=... -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... [-DCONFIG=...]
#   [-DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=... -DMANDIR=... -DDOCDIR=... -DEXE_SUFFIX=...
#    -DLIB_FILE=... -DCODEC_LIB_FILE=... -DMAN_FILE=... -DVERSION=...]
#   [-DSHARED_FILES=<the shared library's installed files, separated by |>]
#   [-DPYTHON=... -DPYTHON_DIR_SCRIPT=... -DPYTHON_MODULE_FILE=...]  the Python package too
#   [-DCTYPES_PYTHON=<python> -DSHARED_SONAME_FILE=...]  the shared library through ctypes
#   [-DHDF5_PLUGIN_FILE=<the HDF5 plugin as installed>]  the HDF5 filter plugin too
#   [-DGENERATOR=...] [-DFORWARD=<cache settings for the consumer, separated by |>]
#   [-DEMULATOR=<command, separated by |>] [-DCROSS=ON] -P check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

# The build tree's records of its last install, from FROM to TO, by HOW
# (COPY_FILE or RENAME); one that FROM lacks is not left in TO either.
function(carry_records how from to)
  foreach(f install_manifest.txt install_created_dirs.txt)
    file(REMOVE ${to}/${f})
    if(EXISTS ${from}/${f})
      file(${how} ${from}/${f} ${to}/${f})
    endif()
  endforeach()
endfunction()

string(REPLACE "|" ";" forward "${FORWARD}")
list(TRANSFORM forward PREPEND "-D")
if(GENERATOR)
  list(PREPEND forward -G ${GENERATOR})
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(CONFIG)
  set(config --config ${CONFIG})
endif()
set(consumer_src ${SOURCE_DIR}/tests/package)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "install")
  set(stage ${WORK_DIR}/stage)
  set(prefix ${WORK_DIR}/prefix)
  # The build tree's record of its last install is the user's, for the
  # uninstall target: kept aside while this test installs, then put back.
  carry_records(COPY_FILE ${BUILD_DIR} ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} ${config})

  # Exactly these files: nothing that only a Debian package or the Windows
  # ZIP should hold may reach a plain install.
  if(CONFIG)
    string(TOLOWER ${CONFIG} config_suffix)
  else()
    set(config_suffix noconfig)
  endif()
  string(REPLACE "|" ";" shared_files "${SHARED_FILES}")
  set(expected ${BINDIR}/zolva${EXE_SUFFIX} ${MANDIR}/man1/${MAN_FILE} ${DOCDIR}/LICENSE
      ${LIBDIR}/${LIB_FILE} ${LIBDIR}/${CODEC_LIB_FILE} ${shared_files}
      ${INCLUDEDIR}/zolva/version.h)
  foreach(package quil zolva)
    foreach(f Config ConfigVersion Targets Targets-${config_suffix})
      list(APPEND expected ${LIBDIR}/cmake/${package}/${package}${f}.cmake)
    endforeach()
    list(APPEND expected ${LIBDIR}/pkgconfig/${package}.pc)
  endforeach()
  foreach(dir quillib/include/quil codec/include/zolva)
    get_filename_component(name ${dir} NAME)
    file(GLOB headers RELATIVE ${SOURCE_DIR}/${dir} ${SOURCE_DIR}/${dir}/*.hpp
         ${SOURCE_DIR}/${dir}/*.h)
    foreach(h IN LISTS headers)
      list(APPEND expected ${INCLUDEDIR}/${name}/${h})
    endforeach()
  endforeach()
  if(PYTHON_MODULE_FILE)
    execute_process(COMMAND ${PYTHON} ${PYTHON_DIR_SCRIPT} ${stage} OUTPUT_VARIABLE python_dir
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # The package's files are those of its directory in the sources.
    get_filename_component(package_sources ${PYTHON_DIR_SCRIPT} DIRECTORY)
    file(GLOB package_files RELATIVE ${package_sources}/zolva ${package_sources}/zolva/*.py
         ${package_sources}/zolva/py.typed)
    foreach(f ${PYTHON_MODULE_FILE} _zolva.pyi ${package_files})
      list(APPEND expected ${python_dir}/zolva/${f})
    endforeach()
    foreach(f METADATA entry_points.txt INSTALLER RECORD)
      list(APPEND expected ${python_dir}/zolva-${VERSION}.dist-info/${f})
    endforeach()
  endif()
  if(HDF5_PLUGIN_FILE)
    list(APPEND expected ${HDF5_PLUGIN_FILE})
  endif()
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  list(SORT expected)
  list(SORT installed)
  if(NOT installed STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${installed})
    set(extra ${installed})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "not installed: ${missing}\nnot expected: ${extra}")
  endif()

  # The uninstall removes every installed file and each directory that the
  # install created, keeping a directory that was there (bin, empty) and
  # one that holds something else (share).
  set(uninstall ${CMAKE_COMMAND} -DMANIFEST=${BUILD_DIR}/install_manifest.txt
      -DCREATED=${BUILD_DIR}/install_created_dirs.txt -P ${SOURCE_DIR}/cmake/uninstall.cmake)
  set(again ${WORK_DIR}/uninstall)
  file(MAKE_DIRECTORY ${again}/${BINDIR})
  file(WRITE ${again}/share/keep "not installed")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${again} ${config})
  if(PYTHON_MODULE_FILE AND CTYPES_PYTHON)
    # An import writes the Python parts' bytecode beside them.
    execute_process(COMMAND ${PYTHON} ${PYTHON_DIR_SCRIPT} ${again} OUTPUT_VARIABLE again_python
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    run(${CMAKE_COMMAND} -E env --unset=PYTHONDONTWRITEBYTECODE PYTHONPATH=${again}/${again_python}
        ${PYTHON} -c "import zolva")
  endif()
  run(${uninstall})
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${again} ${again}/*)
  list(SORT left)
  if(NOT left STREQUAL "${BINDIR};share;share/keep")
    message(FATAL_ERROR "after the uninstall, ${again} holds: ${left}")
  endif()
  # Installed twice over, as after a rebuild: what the first install created
  # is still the install's own, so that no empty package directory is left
  # for Python to import as a namespace package. The uninstall uses up the
  # record: a second one finds nothing to remove.
  set(twice ${WORK_DIR}/twice)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${twice} ${config})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${twice} ${config})
  run(${uninstall})
  if(EXISTS ${twice})
    file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${twice} ${twice}/*)
    message(FATAL_ERROR "after installing twice and the uninstall, ${twice} holds: ${left}")
  endif()
  execute_process(COMMAND ${uninstall} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  # CMake wraps its messages' lines.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(rc EQUAL 0 OR NOT err MATCHES "nothing was installed from this build tree")
    message(FATAL_ERROR "a second uninstall: exit ${rc}, ${err}")
  endif()
  carry_records(RENAME ${WORK_DIR} ${BUILD_DIR})

  # Build-only settings must not leak into the packages.
  file(GLOB exports ${stage}/${LIBDIR}/cmake/quil/*.cmake ${stage}/${LIBDIR}/cmake/zolva/*.cmake
       ${stage}/${LIBDIR}/pkgconfig/*.pc)
  foreach(f IN LISTS exports)
    file(READ ${f} text)
    # Outside Windows a pkg-config file names the prefix it was installed
    # into, and nothing else of the stage.
    if(f MATCHES "\\.pc$" AND NOT EXE_SUFFIX STREQUAL ".exe")
      string(REPLACE "prefix=${stage}\n" "" text "${text}")
    endif()
    foreach(leak zolva_build_flags ${SOURCE_DIR} ${BUILD_DIR} ${stage})
      string(FIND "${text}" "${leak}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${f} mentions ${leak}")
      endif()
    endforeach()
  endforeach()

  file(RENAME ${stage} ${prefix})
  set(locate -DCMAKE_PREFIX_PATH=${prefix})
  if(CROSS)
    # A cross toolchain searches only its own root for packages.
    list(APPEND locate -Dquil_DIR=${prefix}/${LIBDIR}/cmake/quil
                       -Dzolva_DIR=${prefix}/${LIBDIR}/cmake/zolva)
  endif()

  # Another major version must be refused, of either package.
  foreach(asked QUIL_VERSION ZOLVA_PACKAGE_VERSION)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/refused-${asked}
                            ${forward} ${locate} -D${asked}=0.1
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      message(FATAL_ERROR "find_package accepted another major version (${asked}=0.1)")
    endif()
  endforeach()
  if(VERSION)
    list(APPEND locate -DQUIL_VERSION=${VERSION} -DZOLVA_PACKAGE_VERSION=${VERSION})
  endif()
  # pkg-config answers for the host, so only a native build asks it.
  find_program(pkg_config pkg-config)
  if(CROSS)
  elseif(pkg_config)
    # The moved prefix, for the files that name the one they were installed
    # into; pkg-config prints the paths normalised, as the file spells them.
    set(pc_moved --define-variable=prefix=${prefix})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                            ${pkg_config} ${pc_moved} --cflags --libs zolva
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT flags STREQUAL "-I${prefix}/${INCLUDEDIR} -L${prefix}/${LIBDIR} -lzolva")
      message(FATAL_ERROR "pkg-config --cflags --libs zolva gives ${flags}")
    endif()
    list(APPEND locate -DUSE_PKG_CONFIG=ON -DPKG_CONFIG_ARGN=${pc_moved})
    set(c_programs c_consumer_pc)
    # The sanitizers' runtimes cannot be linked statically.
    if(NOT FORWARD MATCHES "-fsanitize=")
      list(APPEND locate -DPKG_CONFIG_STATIC=ON)
      list(APPEND c_programs c_consumer_static)
    endif()
  elseif("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "no pkg-config (Debian package pkg-config) for the C program")
  else()
    message(STATUS "no pkg-config (Debian package pkg-config): the C program is built through "
                   "the CMake package only")
  endif()
elseif(MODE STREQUAL "subdir")
  set(locate -DQUIL_SOURCE_DIR=${SOURCE_DIR})
else()
  message(FATAL_ERROR "MODE must be install or subdir")
endif()

set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${build} ${forward} ${locate})

if(MODE STREQUAL "subdir")
  # A subproject brings its libraries and its tool, nothing of its own
  # development or release: no test, benchmark, fuzzer, Python module, HDF5
  # plugin or packaging target, and no Python in the consumer's cache.
  if(GENERATOR STREQUAL "Ninja")
    execute_process(COMMAND ninja -C ${build} -t targets all OUTPUT_VARIABLE targets
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT targets MATCHES "(^|\n)c_consumer(\\.exe)?:")
      message(FATAL_ERROR "ninja -t targets all lists not even the consumer's programs:\n${targets}")
    endif()
    # Source files are listed by absolute path: only built targets count.
    string(REGEX MATCHALL "(^|\n)[^/:\n][^:\n]*(test|bench|python|fuzz|replay_|package|install|_debian|manual|man_gz|wineprefix|hdf5|h5zolva)[^:\n]*:"
           unwanted "${targets}")
    if(unwanted)
      message(FATAL_ERROR "the subproject adds targets of its own development: ${unwanted}")
    endif()
  else()
    message(STATUS "subdir: the list of targets is checked with Ninja only")
  endif()
  file(STRINGS ${build}/CMakeCache.txt python_entries REGEX "^Python3_")
  if(python_entries)
    message(FATAL_ERROR "the subproject wrote Python into the consumer's cache: ${python_entries}")
  endif()
endif()

# Runs program NAME, found under DIR, and holds what it printed to EXPECTED.
function(run_program dir name expected)
  file(GLOB_RECURSE program ${dir}/${name}${EXE_SUFFIX})
  if(NOT program)
    message(FATAL_ERROR "no ${name} program in ${dir}")
  endif()
  list(GET program 0 program)
  # Into files, not pipes: an emulator's helper process may outlive the
  # program and hold a pipe open for a long while.
  execute_process(COMMAND ${emulator} ${program} RESULT_VARIABLE rc
                  OUTPUT_FILE ${WORK_DIR}/${name}.out ERROR_FILE ${WORK_DIR}/${name}.err)
  file(READ ${WORK_DIR}/${name}.out printed)
  file(READ ${WORK_DIR}/${name}.err complained)
  if(NOT rc EQUAL 0 OR NOT printed MATCHES "${expected}")
    message(FATAL_ERROR "${name} ended with ${rc}, printed [${printed}]\n${complained}")
  endif()
  message(STATUS "${MODE}, ${name}: ${printed}")
endfunction()

set(c_printed "^c consumer: ABC, Hello and [0-9]+ bytes in pieces, version ${VERSION}\n$")
run(${CMAKE_COMMAND} --build ${build} ${config})
run_program(${build} consumer "^quil consumer: 42\n$")
run_program(${build} codec_consumer "^codec consumer: ABC, Hello and [0-9]+ bytes in pieces\n$")
foreach(name c_consumer ${c_programs})
  run_program(${build} ${name} "${c_printed}")
endforeach()

if(MODE STREQUAL "install")
  # A project in C alone, which enables no C++, links both libraries: they
  # need no C++ runtime (and no quil).
  set(c_only ${WORK_DIR}/c_only)
  run(${CMAKE_COMMAND} -S ${consumer_src}/c_only -B ${c_only} ${forward} ${locate})
  run(${CMAKE_COMMAND} --build ${c_only} ${config})
  foreach(name c_only_static c_only_shared)
    run_program(${c_only} ${name} "${c_printed}")
  endforeach()
  # A static link through pkg-config takes libzolva.a alone.
  if(c_programs MATCHES "c_consumer_static")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                            ${pkg_config} ${pc_moved} --static --libs zolva
                    OUTPUT_VARIABLE static_libs COMMAND_ERROR_IS_FATAL ANY)
    if(static_libs MATCHES "quil|stdc\\+\\+" OR NOT static_libs MATCHES "-lzolva")
      message(FATAL_ERROR "pkg-config --static --libs zolva gives ${static_libs}")
    endif()
  endif()
endif()

# Python's ctypes over the installed shared library.
if(MODE STREQUAL "install" AND CTYPES_PYTHON)
  execute_process(COMMAND ${CTYPES_PYTHON} ${consumer_src}/ctypes_consumer.py
                          ${prefix}/${LIBDIR}/${SHARED_SONAME_FILE} ${VERSION}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE printed ERROR_VARIABLE complained)
  if(NOT rc EQUAL 0 OR NOT printed MATCHES "^ctypes consumer: ABC, Hello and [0-9]+ bytes")
    message(FATAL_ERROR "ctypes_consumer.py ended with ${rc}, printed [${printed}]\n${complained}")
  endif()
  message(STATUS "${MODE}: ${printed}")
endif()
