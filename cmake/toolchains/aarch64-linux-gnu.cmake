# ARM64 Linux with Debian's cross compilers and multiarch libraries (scripts/setup.sh installs
# crossbuild-essential-arm64, qemu-user-static and the :arm64 -dev packages):
#
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# The libraries come from the host's own folders for the target (/usr/lib/aarch64-linux-gnu,
# /usr/include/aarch64-linux-gnu), as Debian installs them; programs such as javac, python3 and
# node are the host's. The build's own programs run under qemu-user: the tests (CTest and test
# discovery) and what the build runs, each started through CMAKE_CROSSCOMPILING_EMULATOR, which
# names the target's C library folder itself, so nothing depends on a binfmt registration.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkgconf's cross personality: the .pc files of /usr/lib/aarch64-linux-gnu/pkgconfig only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")

# The dynamic loader must come from the same glibc build as the libc.so.6 it loads. The :arm64
# -dev packages bring multiarch libc6:arm64, whose loader is /lib/ld-linux-aarch64.so.1; the
# cross compiler's own copy in /usr/aarch64-linux-gnu is an older build, and that loader paired
# with the newer libc hangs the first thread a program starts. The prefix is "/" where the
# multiarch C library is installed, the cross compiler's folder otherwise.
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(ORVANE_AARCH64_PREFIX / CACHE PATH "qemu-aarch64 -L prefix: where the target's loader and C library lie")
else()
  set(ORVANE_AARCH64_PREFIX /usr/aarch64-linux-gnu CACHE PATH "qemu-aarch64 -L prefix: where the target's loader and C library lie")
endif()
find_program(ORVANE_QEMU_AARCH64 qemu-aarch64-static)
if(ORVANE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU_AARCH64} -L ${ORVANE_AARCH64_PREFIX})
endif()

# Headers, libraries and CMake packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
