# A test for a tool or package that this machine lacks: under CI (CI=true in
# the test's environment), where everything must be there, it fails naming
# it; elsewhere it reports a skip. A capability that the machine lacks is a
# plain skip instead.
#   cmake -DWHAT=<what is missing> -P missing.cmake
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "missing under CI: ${WHAT}")
endif()
message(STATUS "SKIP: ${WHAT}")
