# Tests that work on the project from outside a build tree, each in a
# scratch directory of its own under this build tree: they configure,
# build and package fresh trees, clone the repository or resolve Debian's
# package lists, so they take minutes and the tools of their .ci/deps
# groups. The label `outside` keeps them out of the presets' test runs
# (CMakePresets.json); each has a label of its own for one ctest command:
#   ctest --test-dir build/debug -L debs --output-on-failure
#   debs        the Debian packages of this machine's architecture
#   debs-i686   the -m32 build's, and both architectures' side by side
#   windows-zip the Windows ZIPs, their programs under Wine
#   newcomer    the README's first command in a fresh clone without GoogleTest
#   deps        .ci/deps: the package groups on a fresh system
#   python-install  pip install . and the wheel and sdist into venvs, offline, and so
#               again with python3-zolva installed in a throwaway root
#   bench-chart the committed chart against bench/chart.py (matplotlib)
# Included before the tests look for GoogleTest, which none of these needs.
find_program(ZOLVA_BASH bash)
find_program(ZOLVA_DPKG dpkg)
# Only the whole project: not the codec built alone (tests/layout).
if(NOT ZOLVA_BASH OR WIN32 OR CMAKE_CROSSCOMPILING OR NOT PROJECT_IS_TOP_LEVEL OR NOT TARGET zolva)
  return()
endif()
set(zolva_outside_dir ${CMAKE_CURRENT_BINARY_DIR}/outside)

# zolva_outside_test(NAME LABEL SCRIPT ARG...): SCRIPT, relative to the
# source tree, with the source tree and a work directory, then ARGs.
function(zolva_outside_test name label script)
  add_test(NAME ${name}
           COMMAND ${ZOLVA_BASH} ${PROJECT_SOURCE_DIR}/${script} ${PROJECT_SOURCE_DIR}
                   ${zolva_outside_dir}/${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "outside;${label}" TIMEOUT 3600 RUN_SERIAL ON)
endfunction()

if(ZOLVA_DPKG)
  execute_process(COMMAND ${ZOLVA_DPKG} --print-architecture OUTPUT_VARIABLE zolva_dpkg_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  zolva_outside_test(package.debs debs tests/package/debs.sh ${zolva_dpkg_arch} - --preset release)
  if(zolva_dpkg_arch STREQUAL "amd64")
    zolva_outside_test(package.debs_i686 debs-i686 tests/package/debs.sh i386 -m32
                       --preset linux-i686)
  endif()
  zolva_outside_test(setup.deps deps tests/setup/deps.sh)
  # The same with this tree's python3-zolva installed, in a throwaway root.
  zolva_outside_test(python.pip_offline_beside_deb python-install tests/python/install_beside_deb.sh
                     $<TARGET_FILE:zolva> ${PROJECT_VERSION})
  set_tests_properties(python.pip_offline_beside_deb PROPERTIES SKIP_RETURN_CODE 77)
endif()
zolva_outside_test(python.pip_offline python-install tests/python/install.sh $<TARGET_FILE:zolva>
                   ${PROJECT_VERSION})
zolva_outside_test(bench.chart bench-chart tests/bench_chart.sh)
zolva_outside_test(package.windows_zip windows-zip tests/package/windows_zip.sh)
zolva_outside_test(setup.newcomer newcomer tests/setup/newcomer.sh)
