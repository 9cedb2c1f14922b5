# Cross build for 64-bit ARM Linux with Debian's cross compiler; it takes
# the NEON encoder. Tests run under qemu user-mode emulation.
set(QVD_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
