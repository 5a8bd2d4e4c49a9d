# Cross build for 64-bit ARM Linux (aarch64) on a Debian build machine of another architecture:
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# Debian's cross compilers (crossbuild-essential-arm64) build the products; the libraries they link
# are Debian's arm64 packages installed beside the build machine's own (multiarch, in
# /usr/lib/aarch64-linux-gnu), found by the arm64 pkg-config. Programs that the build or the tests
# run go through qemu-aarch64 (qemu-user) with the arm64 runtime libraries as its root. The one
# tool the build runs to make its sources, the resource-table generator, is built for the build
# machine (cmake/KelvaneResources.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KELVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KELVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KELVANE_CROSS_TRIPLE}-g++)

# Headers and libraries of the target only; programs (help2man, gzip, strip) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${KELVANE_CROSS_TRIPLE})

# Debian's multiarch folders hold the arm64 libraries under /usr; let the find commands look there
# (the root path above alone would only reach /usr/aarch64-linux-gnu).
list(APPEND CMAKE_FIND_ROOT_PATH /)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu)

# pkg-config for the target: the arm64 .pc files only (Debian's wrapper sets the search path).
find_program(KELVANE_CROSS_PKG_CONFIG ${KELVANE_CROSS_TRIPLE}-pkg-config)
if(KELVANE_CROSS_PKG_CONFIG)
    set(PKG_CONFIG_EXECUTABLE "${KELVANE_CROSS_PKG_CONFIG}" CACHE FILEPATH "pkg-config for the target")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KELVANE_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")

set(CMAKE_STRIP ${KELVANE_CROSS_TRIPLE}-strip CACHE FILEPATH "strip for the target")
set(CMAKE_OBJCOPY ${KELVANE_CROSS_TRIPLE}-objcopy CACHE FILEPATH "objcopy for the target")

# Every built program the build or ctest runs (test discovery, the tests, the LV2 and VST3 manifest
# helpers, the manual page's --help) runs in the emulator. It gets no library prefix (-L): the arm64
# loader and C library then both come from Debian's multiarch libc6:arm64 (/lib/ld-linux-aarch64.so.1).
# With the cross toolchain's folder as prefix the loader came from libc6-arm64-cross while the C
# library, found through the loader cache, came from libc6:arm64; the two builds' private layouts
# differ, and the first thread a program started spun for ever in the C library's stack cache.
find_program(KELVANE_QEMU_AARCH64 qemu-aarch64)
if(KELVANE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${KELVANE_QEMU_AARCH64}")
endif()

# Debian packaging: the architecture of the package and dpkg-shlibdeps on the arm64 libraries.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
