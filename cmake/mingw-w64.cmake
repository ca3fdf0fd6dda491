# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# What the two mingw-w64 toolchain files share; each sets
# CMAKE_SYSTEM_PROCESSOR, which names the triple of its compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(corvane_mingw_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${corvane_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${corvane_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${corvane_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${corvane_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beyond those of Windows: the C++ runtime, libgcc
# and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
