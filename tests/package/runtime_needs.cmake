# The codec needs only the C library (and libgcc's static parts, where
# 64-bit division on 32-bit targets lives; the CPU's features it asks of
# CPUID itself, codec/kernels/cpu.cpp): the shared library names no other
# library than libc.so.6 (and libm.so.6) as NEEDED, and what the static
# library leaves undefined, less what its own objects define, is defined by
# libc.so.6 or libgcc.a: no C++ runtime, no quil.
# Run as: cmake -DSHARED=<libzolva.so.N> -DARCHIVE=<libzolva.a> -DREADELF=... -DNM=...
#   -DCC=<the C compiler> [-DCC_FLAGS=<its flags, separated by |>] -P runtime_needs.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" cc_flags "${CC_FLAGS}")

execute_process(COMMAND ${READELF} -d ${SHARED} OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" rows "${out}")
list(TRANSFORM rows REPLACE "^.*\\[(.*)\\]$" "\\1")
set(needed_others ${rows})
list(REMOVE_ITEM needed_others libc.so.6 libm.so.6)
if(needed_others OR NOT "libc.so.6" IN_LIST rows)
  message(FATAL_ERROR "${SHARED} needs [${rows}], not libc.so.6 (and libm.so.6) alone")
endif()
message(STATUS "${SHARED} needs: ${rows}")

# Names from nm -P: "name type value size", an archive's members headed by
# a line of their own.
function(symbols file mode out_defined out_undefined)
  execute_process(COMMAND ${NM} -P ${mode} ${file} OUTPUT_VARIABLE text ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  # Brackets (the members' headings) would hold list items together.
  string(REGEX REPLACE "[][]" " " text "${text}")
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(defined "")
  set(undefined "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ ]+) ([A-Za-z]) ")
      continue()
    endif()
    set(type ${CMAKE_MATCH_2})
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    if(type MATCHES "^[Uwv]$")
      list(APPEND undefined ${name})
    else()
      list(APPEND defined ${name})
    endif()
  endforeach()
  set(${out_defined} ${defined} PARENT_SCOPE)
  set(${out_undefined} ${undefined} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CC} ${cc_flags} -print-file-name=libc.so.6 OUTPUT_VARIABLE libc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CC} ${cc_flags} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(f libc libgcc)
  if(NOT IS_ABSOLUTE "${${f}}" OR NOT EXISTS "${${f}}")
    message(FATAL_ERROR "${CC} ${cc_flags} does not know where ${f} is (${${f}})")
  endif()
endforeach()

symbols(${ARCHIVE} "" own undefined)
symbols(${libc} "-D" from_libc unused)
symbols(${libgcc} "" from_libgcc unused)
list(REMOVE_DUPLICATES undefined)
list(REMOVE_ITEM undefined ${own} ${from_libc} ${from_libgcc}
     # The 32-bit x86 code's table of addresses, made by the linker.
     _GLOBAL_OFFSET_TABLE_)
if(undefined)
  list(SORT undefined)
  message(FATAL_ERROR "${ARCHIVE} needs what neither libc nor libgcc defines: ${undefined}")
endif()
message(STATUS "${ARCHIVE} needs libc and libgcc only")
