# Cross build for 32-bit x86 Linux with Debian's cross compiler. The tests
# run as true 32-bit processes on the 64-bit kernel, started through the
# cross sysroot's own loader; qemu-user would open every file with
# large-file semantics and hide what a 32-bit host gets wrong.
set(QVD_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
