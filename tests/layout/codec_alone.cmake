# The codec builds, and its tests pass, from its own folder with nothing of
# the project beside it but tests/, cmake/ and the top-level build files:
# proof that it needs nothing of quil, the tool or the bindings.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... [-DGENERATOR=...]
#   [-DFORWARD=<cache settings, separated by |>] -P codec_alone.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

set(tree ${WORK_DIR}/source)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(dir codec tests cmake)
  file(COPY ${SOURCE_DIR}/${dir} DESTINATION ${tree})
endforeach()
file(COPY ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/LICENSE DESTINATION ${tree})

string(REPLACE "|" ";" forward "${FORWARD}")
list(TRANSFORM forward PREPEND "-D")
set(generator "")
if(GENERATOR)
  set(generator -G ${GENERATOR})
endif()
run(${CMAKE_COMMAND} -S ${tree} -B ${WORK_DIR}/build ${generator} ${forward}
    -DZOLVA_BUILD_TESTS=ON -DZOLVA_BUILD_BENCH=OFF -DZOLVA_WERROR=ON)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR}/build --output-on-failure --no-tests=error)
# Only the codec's: no target of quil or the tool came in.
foreach(absent quil zolva_core zolva)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target ${absent}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the codec alone built a target ${absent}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the codec alone builds and passes its tests")
