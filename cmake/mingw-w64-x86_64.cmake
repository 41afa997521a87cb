# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
# The "win32" thread model is preferred: its runtime needs no winpthread DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(velmoran_triple x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${velmoran_triple}-gcc-win32 ${velmoran_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${velmoran_triple}-g++-win32 ${velmoran_triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${velmoran_triple}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${velmoran_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
