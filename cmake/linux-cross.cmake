# What every Linux cross build here shares: Debian's cross compiler for
# QVD_CROSS_TRIPLE, and its sysroot for libraries, headers and packages.
# Included by the toolchain file of each target, which sets the triple, the
# processor and how its programs are run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QVD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QVD_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QVD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
