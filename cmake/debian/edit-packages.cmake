# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS), for
# what Debian wants and CPack cannot write. Each package concerned is
# unpacked, changed and built again, owned by root as CPack builds it:
# - the shared library's: CPack gives a package with a shared library a
#   postinst and a postrm that call ldconfig; Debian wants the ldconfig
#   trigger instead (which the package's `triggers` file activates), so both
#   scripts go;
# - the tool's, when it has the GCC runtimes linked in: the field
#   Built-Using, which CPack does not know (built_using.cmake);
# - the libraries' (ZOLVA_MULTIARCH_SAME): the field Multi-Arch: same, which
#   CPack before 3.31 does not know.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package ${name})
  set(fields "")
  if(package IN_LIST ZOLVA_MULTIARCH_SAME)
    string(APPEND fields "Multi-Arch: same\n")
  endif()
  if(package STREQUAL CPACK_DEBIAN_TOOL_PACKAGE_NAME AND ZOLVA_BUILT_USING)
    string(APPEND fields "Built-Using: ${ZOLVA_BUILT_USING}\n")
  endif()
  if(NOT package STREQUAL ZOLVA_SHLIB_PACKAGE AND NOT fields)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(package STREQUAL ZOLVA_SHLIB_PACKAGE)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nDescription: " "\n${fields}Description: " control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
