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
  # The pkg-config file beside it, which finds the prefix from its own place
  # (${pcfiledir}), so that the installed tree can move.
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH zolva_pc_to_prefix /${pcdir} /)
  string(REGEX REPLACE "/$" "" zolva_pc_to_prefix "${zolva_pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${out}/${name}.pc @ONLY)
  install(FILES ${out}/${name}.pc DESTINATION ${pcdir} COMPONENT ${component})
endfunction()
