# The shared library exports the C API and nothing else: exactly the
# functions that the symbols file (cmake/debian/symbols.in) lists, read with
# nm -D from an ELF library or from a DLL's export table with objdump -p.
# Run as: cmake -DLIBRARY=... -DSYMBOLS=... (-DNM=... | -DOBJDUMP=...) -P exports.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${SYMBOLS} lines REGEX "^ [a-z_0-9]+@Base ")
list(TRANSFORM lines REPLACE "^ ([a-z_0-9]+)@Base .*" "\\1")
list(SORT lines)

if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
  # The rows after the table's heading, "\t[   0] name", up to a blank line.
  string(REGEX MATCH "Name Pointer. Table\n([^\n]+\n)*" table "${out}")
  string(REGEX MATCHALL "\n[^\n]+" exported "${table}")
  list(TRANSFORM exported REPLACE "^.*] " "")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" rows "${out}")
  list(TRANSFORM rows REPLACE "^.* " "")
  set(exported ${rows})
endif()
list(SORT exported)
if(NOT exported STREQUAL lines)
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], the symbols file lists [${lines}]")
endif()
message(STATUS "exported: ${exported}")
