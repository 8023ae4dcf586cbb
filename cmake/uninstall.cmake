# Removes what `cmake --install` of this build tree installed: the files of
# its manifest, then those of the directories that the install created
# which are empty then, deepest first. A directory that was there before
# stays, and so does one that holds something else. The two records go
# last.
#   cmake -DMANIFEST=<install_manifest.txt> -DCREATED=<install_created_dirs.txt>
#         -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var MANIFEST CREATED)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${${var}} does not exist: nothing was installed from this build tree")
  endif()
endforeach()
file(STRINGS "${MANIFEST}" files)
file(STRINGS "${CREATED}" dirs)
set(removed 0)
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}" OR EXISTS "${f}")
    file(REMOVE "${f}")
    math(EXPR removed "${removed} + 1")
  endif()
  # What Python wrote beside a module it imported.
  if(f MATCHES "\\.py$")
    get_filename_component(dir "${f}" DIRECTORY)
    get_filename_component(stem "${f}" NAME_WE)
    file(GLOB cached "${dir}/__pycache__/${stem}.*.pyc")
    if(cached)
      file(REMOVE ${cached})
    endif()
    list(APPEND dirs "${dir}/__pycache__")
  endif()
endforeach()
# Deepest first: a directory's own created subdirectories go before it.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(d IN LISTS dirs)
  if(IS_DIRECTORY "${d}" AND NOT IS_SYMLINK "${d}")
    file(GLOB left "${d}/*" "${d}/.*")
    if(left)
      message(STATUS "Left ${d}: it holds files that were not installed")
    else()
      file(REMOVE_RECURSE "${d}")
    endif()
  endif()
endforeach()
# Nothing of that install is left: a later install starts a record anew.
file(REMOVE "${MANIFEST}" "${CREATED}")
message(STATUS "Removed ${removed} installed files")
