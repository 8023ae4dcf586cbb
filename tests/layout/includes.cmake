# The products' boundaries, read from their includes: no file of codec/
# includes a header of zolva/, quillib/, python/ or hdf5/, and no file of
# quillib/ one of codec/, zolva/, python/ or hdf5/. The codec stands on the
# C library alone and quil on the C++ one; the tool and the bindings are
# built over them, never the other way round.
# Run as: cmake -DSOURCE_DIR=<the repository> -P includes.cmake
cmake_minimum_required(VERSION 3.25)

set(products codec zolva quillib python hdf5)
# What each product may not reach.
set(forbidden_codec zolva quillib python hdf5)
set(forbidden_quillib codec zolva python hdf5)

# The headers of a product as the names an include gives them: the path
# below one of its include directories, and the bare file name for quoted
# includes found beside a source or on a private include path.
function(headers_of product out)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/${product}
       ${SOURCE_DIR}/${product}/*.h ${SOURCE_DIR}/${product}/*.hpp ${SOURCE_DIR}/${product}/*.h.in
       ${SOURCE_DIR}/${product}/*.hpp.in)
  set(names "")
  foreach(f IN LISTS files)
    string(REGEX REPLACE "\\.in$" "" f "${f}")
    get_filename_component(leaf ${f} NAME)
    list(APPEND names ${leaf})
    string(REGEX REPLACE "^(.*/)?include/" "" below "${f}")
    list(APPEND names ${below})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

foreach(p IN LISTS products)
  headers_of(${p} headers_${p})
endforeach()

set(faults "")
foreach(p codec quillib)
  set(own ${headers_${p}})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${p}/*.c ${SOURCE_DIR}/${p}/*.cpp ${SOURCE_DIR}/${p}/*.h
       ${SOURCE_DIR}/${p}/*.hpp ${SOURCE_DIR}/${p}/*.in)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${src})
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" name "${line}")
      if(name IN_LIST own)
        continue()
      endif()
      foreach(other IN LISTS forbidden_${p})
        if(name IN_LIST headers_${other})
          list(APPEND faults "${shown} includes ${name} of ${other}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "Includes across the products' boundaries:\n  ${shown}")
endif()
message(STATUS "codec/ and quillib/ include nothing of the products built over them")
