# What the uninstall target needs beyond install_manifest.txt: the
# directories that an install created. The first install rule notes which of
# the directories that the install writes into, and their parents up to the
# prefix, exist; the last writes those that exist only afterwards to
# install_created_dirs.txt beside the manifest. Included before any other
# install rule.

# The directories that this project's install() rules write into, relative
# to the prefix. package.install fails where one is missing here: after the
# uninstall, a fresh prefix must be empty again.
set(zolva_record_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR}/cmake/quil
    ${CMAKE_INSTALL_LIBDIR}/cmake/zolva ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    ${CMAKE_INSTALL_INCLUDEDIR}/quil ${CMAKE_INSTALL_INCLUDEDIR}/zolva
    ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
set(zolva_record_begin ${CMAKE_BINARY_DIR}/install_record_begin.cmake)
install(CODE "include(\"${zolva_record_begin}\")" ALL_COMPONENTS)

# At the end of the configure, when the targets of the Python module and the
# HDF5 plugin are known.
function(zolva_record_install_end)
  if(TARGET zolva_hdf5)
    get_target_property(hdf5_dir zolva_hdf5 ZOLVA_INSTALL_DIR)
    list(APPEND zolva_record_dirs ${hdf5_dir})
  endif()
  set(python "")
  if(TARGET zolva_python)
    # The package's directory as its own rule finds it.
    set(python "
set(zolva_record_py \"${ZOLVA_PYTHON_INSTALL_DIR}\")
if(zolva_record_py STREQUAL \"\")
  execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/python/python_dir.py\"
                          \"\${CMAKE_INSTALL_PREFIX}\"
                  OUTPUT_VARIABLE zolva_record_py OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT zolva_record_py STREQUAL \"\")
  list(APPEND zolva_record_rel \"\${zolva_record_py}/zolva\" \"\${zolva_record_py}/zolva-${PROJECT_VERSION}.dist-info\")
endif()")
  endif()
  file(WRITE ${zolva_record_begin} "# Made by cmake/install_record.cmake; install scripts run under old policies.
set(zolva_record_rel \"${zolva_record_dirs}\")${python}
set(zolva_record_all \"\")
set(zolva_record_existed \"\")
get_filename_component(zolva_record_prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
foreach(zolva_record_d IN LISTS zolva_record_rel)
  set(zolva_record_d \"\${zolva_record_prefix}/\${zolva_record_d}\")
  while(1)
    list(FIND zolva_record_all \"\${zolva_record_d}\" zolva_record_i)
    if(zolva_record_i GREATER -1)
      break()
    endif()
    list(APPEND zolva_record_all \"\${zolva_record_d}\")
    if(IS_DIRECTORY \"\${zolva_record_d}\")
      list(APPEND zolva_record_existed \"\${zolva_record_d}\")
    endif()
    if(zolva_record_d STREQUAL zolva_record_prefix)
      break()
    endif()
    get_filename_component(zolva_record_d \"\${zolva_record_d}\" DIRECTORY)
  endwhile()
endforeach()
")
  install(CODE "
    if(CMAKE_INSTALL_COMPONENT)
      set(zolva_record_file \"${CMAKE_BINARY_DIR}/install_created_dirs_\${CMAKE_INSTALL_COMPONENT}.txt\")
    else()
      set(zolva_record_file \"${CMAKE_BINARY_DIR}/install_created_dirs.txt\")
    endif()
    # A directory that the last install of this tree into the same prefix
    # created stays the install's own when it is installed again over it.
    set(zolva_record_before \"\")
    if(EXISTS \"\${zolva_record_file}\")
      file(STRINGS \"\${zolva_record_file}\" zolva_record_before)
    endif()
    set(zolva_record_created \"\")
    foreach(zolva_record_d IN LISTS zolva_record_all)
      list(FIND zolva_record_existed \"\${zolva_record_d}\" zolva_record_i)
      list(FIND zolva_record_before \"\${zolva_record_d}\" zolva_record_j)
      if(IS_DIRECTORY \"\${zolva_record_d}\" AND (zolva_record_i EQUAL -1 OR zolva_record_j GREATER -1))
        list(APPEND zolva_record_created \"\${zolva_record_d}\")
      endif()
    endforeach()
    list(JOIN zolva_record_created \"\\n\" zolva_record_created)
    file(WRITE \"\${zolva_record_file}\" \"\${zolva_record_created}\\n\")"
    ALL_COMPONENTS)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -DCREATED=${CMAKE_BINARY_DIR}/install_created_dirs.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing what cmake --install of this build tree installed" VERBATIM)
endfunction()
cmake_language(DEFER CALL zolva_record_install_end)
