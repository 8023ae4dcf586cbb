# The tool links libstdc++ and libgcc statically, so its Debian package
# names, in Built-Using, the source package of the archives it took them
# from, at the exact version: Debian's archive then keeps that source as
# long as the package, and a fixed runtime shows which packages need a new
# build. CPack writes no such field; edit-packages.cmake adds it.

# Sets var to "source (= version)" for the Debian packages that hold
# libstdc++.a, libgcc.a and libgcc_eh.a for this compiler and its flags
# (gcc-12 for the 64-bit and the -m32 archives alike), each source once;
# empty, with a note, where dpkg owns no such file.
function(zolva_runtime_built_using var)
  set(${var} "" PARENT_SCOPE)
  find_program(ZOLVA_DPKG_QUERY dpkg-query)
  mark_as_advanced(ZOLVA_DPKG_QUERY)
  if(NOT ZOLVA_DPKG_QUERY)
    return()
  endif()
  separate_arguments(flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  set(sources "")
  foreach(archive IN ITEMS libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=${archive}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND ${ZOLVA_DPKG_QUERY} -S ${path}
                    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
    # "libstdc++-12-dev:amd64: /usr/lib/...": the package, with its
    # architecture where it has one.
    if(failed OR NOT owner MATCHES "^([^,: ]+(:[^,: ]+)?): ")
      message(STATUS "No Debian package holds ${path}: the zolva package goes without Built-Using")
      return()
    endif()
    execute_process(COMMAND ${ZOLVA_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})"
                            ${CMAKE_MATCH_1}
                    OUTPUT_VARIABLE source COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND sources "${source}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(JOIN sources ", " sources)
  set(${var} "${sources}" PARENT_SCOPE)
endfunction()
