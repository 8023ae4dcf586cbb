# Run by cpack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# the tool's package is unpacked, given the field
# Built-Using: CPACK_ZOLVA_BUILT_USING before its description, and packed
# again by dpkg-deb, owned by root as CPack packs it.
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${dpkg_deb} --field ${deb} Package
                  OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT name STREQUAL CPACK_DEBIAN_TOOL_PACKAGE_NAME)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nDescription: " "\nBuilt-Using: ${CPACK_ZOLVA_BUILT_USING}\nDescription: "
         control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
  message(STATUS "${name}: Built-Using: ${CPACK_ZOLVA_BUILT_USING}")
endforeach()
