# The manual page's example run for a missing file must show what the tool
# prints: the banner, and the report but for the line number in its source
# position.
# Run as: cmake -DZOLVA=<program> -DMAN_PAGE=<zolva.1> -DWORK_DIR=<dir> [-DEMULATOR=<a|b>] -P ...
cmake_minimum_required(VERSION 3.25)

file(READ ${MAN_PAGE} page)
string(REGEX MATCH "\n\\$ zolva c missing.txt\n([^\n]*\n[^\n]*\n)(quil::FileErrorException [^\n]*(\n  [^\n]*)*)"
       found "${page}")
if(NOT found)
  message(FATAL_ERROR "no example run for a missing file in ${MAN_PAGE}")
endif()
string(REPLACE "\\-" "-" banner "${CMAKE_MATCH_1}")
# The page breaks the report for width, each continuation indented by two.
string(REPLACE "\n  " " " expected "${CMAKE_MATCH_2}")

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${ZOLVA} c missing.txt WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_FILE ${WORK_DIR}/out ERROR_FILE ${WORK_DIR}/err)
file(READ ${WORK_DIR}/out printed)
file(READ ${WORK_DIR}/err actual)
string(REGEX REPLACE "\n$" "" actual "${actual}")

foreach(v expected actual)
  string(REGEX REPLACE "(\\[[^]:]*:)[0-9]+\\]" "\\1N]" ${v} "${${v}}")
endforeach()
if(NOT printed STREQUAL banner)
  message(FATAL_ERROR "the tool prints the banner\n${printed}the manual page shows\n${banner}")
endif()
if(NOT rc EQUAL 2 OR NOT actual STREQUAL expected)
  message(FATAL_ERROR "exit ${rc}; the tool reports\n  ${actual}\nthe manual page shows\n  ${expected}")
endif()
