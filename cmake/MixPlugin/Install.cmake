# The plug-in SDK as an installed package, the "sdk" component of
# `cmake --install` (`--component sdk` installs it alone):
#   include/MIX/mixPlugin8.h              the host interface
#   include/KEMT/*.h                      the toolkit
#   include/stb/stb_image.h               the decoder the toolkit's textures use
#   include/MixPlugin/khronos/            Khronos' glext.h, for MSVC (the
#                                         Windows SDK has none)
#   share/MixPlugin/CoreFoundation/       the bundle services for Linux, as
#                                         source built into each module
#   lib/cmake/MixPlugin/                  MixPluginConfig.cmake and its files
# One prefix serves every platform: nothing in it is compiled for one.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(mix_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/MixPlugin)

install(TARGETS mix_sdk kemt stb_headers EXPORT MixPluginTargets COMPONENT sdk)
install(EXPORT MixPluginTargets NAMESPACE MixPlugin:: DESTINATION ${mix_package_dir}
        COMPONENT sdk)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/SDKs/MIX ${PROJECT_SOURCE_DIR}/SDKs/KEMT
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sdk FILES_MATCHING PATTERN "*.h")
install(FILES ${STB_INCLUDE_DIR}/stb/stb_image.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/stb
        COMPONENT sdk)
if(velmoran_khronos_dir)
  install(DIRECTORY ${velmoran_khronos_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/MixPlugin/khronos
          COMPONENT sdk)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/CoreFoundation/include
                  ${PROJECT_SOURCE_DIR}/platform/CoreFoundation/src
        DESTINATION ${CMAKE_INSTALL_DATADIR}/MixPlugin/CoreFoundation COMPONENT sdk)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MixPluginConfig.cmake.in
  ${CMAKE_BINARY_DIR}/MixPlugin/MixPluginConfig.cmake
  INSTALL_DESTINATION ${mix_package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MixPlugin/MixPluginConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_BINARY_DIR}/MixPlugin/MixPluginConfig.cmake
  ${CMAKE_BINARY_DIR}/MixPlugin/MixPluginConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/MixPluginFunctions.cmake
  ${CMAKE_CURRENT_LIST_DIR}/Info.plist.in
  ${CMAKE_CURRENT_LIST_DIR}/Resources.rc.in
  ${CMAKE_CURRENT_LIST_DIR}/exports.def
  ${CMAKE_CURRENT_LIST_DIR}/exports.map
  DESTINATION ${mix_package_dir} COMPONENT sdk)
