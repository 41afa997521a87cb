# For checking on a machine without Visual Studio that the MSVC branch of the
# build configures and that every plug-in source compiles with its flags:
# clang-cl (MSVC's driver and ABI) and lld-link, with MinGW-w64's headers
# standing in for the Windows SDK and for MSVC's C and C++ library headers.
# Nothing can be linked without MSVC's libraries, so CMake's compiler checks
# build static libraries. scripts/check-msvc-build.sh uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(velmoran_mingw /usr/x86_64-w64-mingw32)
file(GLOB velmoran_libstdcxx LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-win32/include/c++)
if(NOT velmoran_libstdcxx)
  message(FATAL_ERROR "MinGW-w64's C++ headers not found (Debian: g++-mingw-w64-x86-64)")
endif()
list(SORT velmoran_libstdcxx)
list(GET velmoran_libstdcxx -1 velmoran_libstdcxx)
# What MinGW's headers need to be read by MSVC's driver: GCC's attribute
# syntax (they take the MSVC one for a misplaced declaration otherwise), the
# strict-ANSI mode libstdc++ was configured for, __declspec seen as there,
# and no second _setjmp from clang's own intrin.h. None of it is a flag of the
# real MSVC build.
set(velmoran_stand_in
  "/clang:-fgnuc-version=12 /clang:-ffreestanding -D__STRICT_ANSI__ -D__declspec=__declspec")
foreach(dir ${velmoran_libstdcxx} ${velmoran_libstdcxx}/x86_64-w64-mingw32
            ${velmoran_libstdcxx}/backward ${velmoran_mingw}/include)
  string(APPEND velmoran_stand_in " -imsvc ${dir}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${velmoran_stand_in}")
set(CMAKE_CXX_FLAGS_INIT "${velmoran_stand_in}")
set(CMAKE_RC_FLAGS_INIT "-I ${velmoran_mingw}/include")

set(CMAKE_FIND_ROOT_PATH ${velmoran_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
