# The HDF5 plugin's settings as the configure takes or refuses them: each
# case configures the source tree in a scratch build directory of its own,
# with only the settings that the plugin reads, and matches the output.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P configure.cmake
# A case: settings separated by commas | 0 (configures) or 1 (refused) |
# a regular expression that the output must match.
set(cases
  "ZOLVA_HDF5_FILTER_ID=256|0|HDF5 filter plugin: built, filter ID 256 "
  "ZOLVA_HDF5_FILTER_ID=511|0|HDF5 filter plugin: built, filter ID 511 "
  "ZOLVA_HDF5_FILTER_ID=255|1|ZOLVA_HDF5_FILTER_ID=255: use a number from 256 to[ \n]+511"
  "ZOLVA_HDF5_FILTER_ID=512|1|ZOLVA_HDF5_FILTER_ID=512: use a number from 256 to[ \n]+511"
  "ZOLVA_HDF5_FILTER_ID=4x2|1|ZOLVA_HDF5_FILTER_ID=4x2: use a number"
  "ZOLVA_HDF5_FILTER_ID=|1|ZOLVA_HDF5_FILTER_ID=: use a number"
  "ZOLVA_BUILD_HDF5=ON,ZOLVA_HDF5_LIBRARY=/nonexistent/libhdf5.so|1|ZOLVA_BUILD_HDF5=ON: the HDF5 filter plugin needs[ \n]+libhdf5's headers.*libhdf5-dev"
  "ZOLVA_BUILD_HDF5=AUTO,ZOLVA_HDF5_LIBRARY=/nonexistent/libhdf5.so|0|HDF5 filter plugin: not built \\(needs libhdf5's headers.*libhdf5-dev"
  "ZOLVA_BUILD_HDF5=OFF,ZOLVA_HDF5_FILTER_ID=9|0|Configuring done")
set(failed "")
set(i 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 settings)
  list(GET case 1 refused)
  list(GET case 2 expected)
  string(REPLACE "," ";" settings "${settings}")
  list(TRANSFORM settings PREPEND "-D")
  math(EXPR i "${i} + 1")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${i} -G ${GENERATOR}
                          -DZOLVA_BUILD_TESTS=OFF -DZOLVA_BUILD_BENCH=OFF -DZOLVA_PYTHON=OFF
                          -DZOLVA_INSTALL=OFF ${settings}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(got 0)
  else()
    set(got 1)
  endif()
  if(NOT got EQUAL refused OR NOT out MATCHES "${expected}")
    string(APPEND failed "\n${settings}: exit ${rc}, expected refused=${refused} and /${expected}/:\n${out}")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR}/${i})
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
