# Cross build for 64-bit Arm with Debian's g++-aarch64-linux-gnu and the
# arm64 packages of the libraries (dpkg --add-architecture arm64), e.g.
#   cmake -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# Programs built here run under qemu-user (qemu-aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch directories: /usr/lib/aarch64-linux-gnu and its cmake/.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config modules (libspng) of the arm64 packages, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
