# Builds and runs the consumer project against quil, as another project would:
#   MODE=install  installs the build tree into a fresh prefix, checks what
#                 landed where, moves the prefix (the package must be
#                 relocatable) and uses it through find_package;
#   MODE=subdir   adds the source tree as a subdirectory.
# Run as: cmake -DMODE=... -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... [-DCONFIG=...]
#   [-DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=... -DMANDIR=... -DEXE_SUFFIX=... -DLIB_FILE=...]
#   [-DGENERATOR=...] [-DFORWARD=<cache settings for the consumer, separated by |>]
#   [-DEMULATOR=<command, separated by |>] [-DCROSS=ON] -P check.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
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
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} ${config})

  file(GLOB headers RELATIVE ${SOURCE_DIR}/quillib/inc/quil ${SOURCE_DIR}/quillib/inc/quil/*.hpp)
  set(expected ${BINDIR}/zolva${EXE_SUFFIX} ${LIBDIR}/${LIB_FILE} ${MANDIR}/man1/zolva.1
      ${LIBDIR}/cmake/quil/quilConfig.cmake ${LIBDIR}/cmake/quil/quilConfigVersion.cmake
      ${LIBDIR}/cmake/quil/quilTargets.cmake)
  foreach(h IN LISTS headers)
    list(APPEND expected ${INCLUDEDIR}/quil/${h})
  endforeach()
  foreach(f IN LISTS expected)
    if(NOT EXISTS ${stage}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()

  # Build-only settings must not leak into the package.
  file(GLOB exports ${stage}/${LIBDIR}/cmake/quil/*.cmake)
  foreach(f IN LISTS exports)
    file(READ ${f} text)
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
    list(APPEND locate -Dquil_DIR=${prefix}/${LIBDIR}/cmake/quil)
  endif()

  # Another major version must be refused.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/refused ${forward}
                          ${locate} -DQUIL_VERSION=0.1
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "find_package(quil 0.1) accepted another major version")
  endif()
elseif(MODE STREQUAL "subdir")
  set(locate -DQUIL_SOURCE_DIR=${SOURCE_DIR})
else()
  message(FATAL_ERROR "MODE must be install or subdir")
endif()

set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${build} ${forward} ${locate})
run(${CMAKE_COMMAND} --build ${build} ${config})
file(GLOB_RECURSE program ${build}/consumer${EXE_SUFFIX})
if(NOT program)
  message(FATAL_ERROR "no consumer program in ${build}")
endif()
list(GET program 0 program)
# Into files, not pipes: an emulator's helper process may outlive the program
# and hold a pipe open for a long while.
execute_process(COMMAND ${emulator} ${program} RESULT_VARIABLE rc
                OUTPUT_FILE ${WORK_DIR}/consumer.out ERROR_FILE ${WORK_DIR}/consumer.err)
file(READ ${WORK_DIR}/consumer.out printed)
file(READ ${WORK_DIR}/consumer.err complained)
if(NOT rc EQUAL 0 OR NOT printed STREQUAL "quil consumer: 42\n")
  message(FATAL_ERROR "consumer ended with ${rc}, printed [${printed}]\n${complained}")
endif()
message(STATUS "${MODE}: ${printed}")
