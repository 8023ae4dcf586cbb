# Cross build for 64-bit ARM Linux; the programs run under qemu-user.
#
# The compiler: Debian's GNU cross compiler (g++-aarch64-linux-gnu) where
# it is installed, else clang over the GNU cross toolchain's binutils and
# libraries (binutils-aarch64-linux-gnu, libstdc++-12-dev-arm64-cross),
# which, unlike the GNU cross compiler, can be installed beside
# g++-multilib. -DZOLVA_AARCH64_CXX=gnu or clang chooses.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zolva_triple aarch64-linux-gnu)

if(NOT ZOLVA_AARCH64_CXX)
  find_program(zolva_gnu_cross ${zolva_triple}-g++)
  if(zolva_gnu_cross)
    set(ZOLVA_AARCH64_CXX gnu)
  else()
    set(ZOLVA_AARCH64_CXX clang)
  endif()
endif()
set(ZOLVA_AARCH64_CXX ${ZOLVA_AARCH64_CXX} CACHE STRING "The aarch64 compiler: gnu or clang")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOLVA_AARCH64_CXX)
if(ZOLVA_AARCH64_CXX STREQUAL "gnu")
  set(CMAKE_C_COMPILER ${zolva_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${zolva_triple}-g++)
elseif(ZOLVA_AARCH64_CXX STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${zolva_triple})
  set(CMAKE_CXX_COMPILER_TARGET ${zolva_triple})
else()
  message(FATAL_ERROR "ZOLVA_AARCH64_CXX=${ZOLVA_AARCH64_CXX}: use gnu or clang")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${zolva_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every program through qemu-user, which finds the target's
# dynamic loader and libraries under -L. Without binfmt_misc the kernel
# cannot start a target program itself, so the tests that start one take
# the same prefix (see tests/CMakeLists.txt).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${CMAKE_FIND_ROOT_PATH})
