# Builds the macOS bundle on a machine without Apple's SDK: Darwin as the
# target, clang as the compiler, LLVM's Mach-O linker (ld64.lld), and the
# stand-in SDK in platform/apple-sdk as the sysroot: declarations of the C
# library, OpenGL and CoreFoundation, and stubs (.tbd) of the libraries that
# list what each exports. The C++ library's headers are LLVM's own (libc++).
# scripts/check-macos-bundle.sh uses it.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_SYSTEM_VERSION 20.0)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm64-apple-macos)
set(CMAKE_CXX_COMPILER_TARGET arm64-apple-macos)
set(CMAKE_OSX_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../platform/apple-sdk")
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")

# Debian names the linker with LLVM's version; clang takes it by path, and
# passes it the platform and its versions the way a recent ld64 takes them
# (-platform_version) once it is told the linker is that recent.
find_program(VELMORAN_LD64_LLD NAMES ld64.lld ld64.lld-14 ld64.lld-15 ld64.lld-16 REQUIRED
             PATHS /usr/lib/llvm-14/bin /usr/lib/llvm-15/bin /usr/lib/llvm-16/bin)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-fuse-ld=${VELMORAN_LD64_LLD} -mlinker-version=609 -stdlib=libc++")
endforeach()

# The compiler checks build static libraries: no program of the target is run.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH "${CMAKE_OSX_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
