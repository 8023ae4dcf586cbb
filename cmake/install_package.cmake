# zolva_install_package(NAME TARGET HEADERS COMPONENT)
# Installs a library for other projects: the target's archive, the headers
# of the folder HEADERS (as include/<its name>/*.hpp and *.h), the CMake
# package NAME from cmake/NAMEConfig.cmake.in, with a version file, so that
# find_package(NAME) gives NAME::<the target's export name> exactly as a
# subdirectory build does, and the pkg-config file from cmake/NAME.pc.in.
include(CMakePackageConfigHelpers)

function(zolva_install_package name target headers component)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  install(TARGETS ${target} EXPORT ${name}Targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component})
  install(DIRECTORY ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${component}
          FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${dir} COMPONENT ${component})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${name}Config.cmake.in
                                ${out}/${name}Config.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${out}/${name}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${out}/${name}Config.cmake ${out}/${name}ConfigVersion.cmake
          DESTINATION ${dir} COMPONENT ${component})
  # The pkg-config file beside it. pkg-config prints paths as the file
  # spells them, so a prefix found from the file's own place (${pcfiledir})
  # would show as .../pkgconfig/../../..: the installed file names the
  # prefix it was installed into (`cmake --install --prefix` sets it late),
  # as Debian's and zlib's do; pkg-config --define-variable=prefix=... uses
  # a moved tree. Only the Windows ZIPs, unpacked anywhere, keep the
  # relative form.
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH zolva_pc_to_prefix /${pcdir} /)
  string(REGEX REPLACE "/$" "" zolva_pc_to_prefix "${zolva_pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${out}/${name}.pc @ONLY)
  install(FILES ${out}/${name}.pc DESTINATION ${pcdir} COMPONENT ${component})
  if(NOT WIN32)
    install(CODE "set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pcdir}/${name}.pc\")
file(READ \"\${pc}\" text)
string(REGEX REPLACE \"^prefix=[^\\n]*\" \"prefix=\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
file(WRITE \"\${pc}\" \"\${text}\")" COMPONENT ${component})
  endif()
endfunction()
