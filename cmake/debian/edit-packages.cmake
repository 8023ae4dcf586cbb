# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS), for
# what Debian wants and CPack cannot write. Each package concerned is
# unpacked, changed and built again, owned by root as CPack builds it:
# - the shared library's: CPack gives a package with a shared library a
#   postinst and a postrm that call ldconfig; Debian wants the ldconfig
#   trigger instead (which the package's `triggers` file activates), so both
#   scripts go;
# - the tool's, when it has the GCC runtimes linked in: the field
#   Built-Using, which CPack does not know (built_using.cmake).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  if(name MATCHES "^${ZOLVA_SHLIB_PACKAGE}_.*\\.deb$")
    execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  elseif(name MATCHES "^${CPACK_DEBIAN_TOOL_PACKAGE_NAME}_.*\\.deb$" AND ZOLVA_BUILT_USING)
    execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription: " "\nBuilt-Using: ${ZOLVA_BUILT_USING}\nDescription: "
           control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  else()
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
