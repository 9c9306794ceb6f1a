# Cross-builds the Windows console program with Debian's MinGW-w64 compilers
# (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# The .exe links libgcc, libstdc++ and the threads library statically, so it
# runs on its own: it needs no DLL beyond those Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEQWARD2_MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 compilers")
set(SEQWARD2_MINGW_FLAVOUR "" CACHE STRING "Suffix of the compiler names: -posix or -win32 for a chosen threading model")
set(CMAKE_C_COMPILER ${SEQWARD2_MINGW_TRIPLE}-gcc${SEQWARD2_MINGW_FLAVOUR})
set(CMAKE_CXX_COMPILER ${SEQWARD2_MINGW_TRIPLE}-g++${SEQWARD2_MINGW_FLAVOUR})
set(CMAKE_RC_COMPILER ${SEQWARD2_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the target's tree only, so no
# library of the build machine (GoogleTest, for one) is taken for Windows;
# programs (Python for the end-to-end tests) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SEQWARD2_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
