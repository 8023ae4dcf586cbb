# The C++ header at the oldest standard it claims, C++11, with -Wpedantic
# and warnings as errors, by every compiler given: it compiles, and a call
# of the deprecated function is still refused as deprecated.
#   cmake -DCOMPILERS=<c++ compilers, separated by |> -DINCLUDE_DIRS=<... by |>
#         -DSOURCE=cxx11_header.cpp -DWORK_DIR=... -P cxx11_header.cmake
string(REPLACE "|" ";" compilers "${COMPILERS}")
string(REPLACE "|" ";" include_dirs "${INCLUDE_DIRS}")
list(TRANSFORM include_dirs PREPEND "-I")
set(flags -std=c++11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only ${include_dirs})
set(failed "")
foreach(cxx IN LISTS compilers)
  execute_process(COMMAND ${cxx} ${flags} ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failed "\n${cxx} -std=c++11 refuses the header:\n${out}")
  endif()
  execute_process(COMMAND ${cxx} ${flags} -DZOLVA_CALL_DEPRECATED ${SOURCE} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "deprecated")
    string(APPEND failed "\n${cxx} -std=c++11 takes a call of force_kernel without a warning:\n${out}")
  endif()
  message(STATUS "${cxx}: the header compiles as C++11")
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
