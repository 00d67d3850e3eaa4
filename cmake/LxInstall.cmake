# The CMake package: the core's export set (QxUtils, LxSdk, LxAppUtils) and
# one export set per component, which lx_add_library filled in.
include(CMakePackageConfigHelpers)

set(lxConfigDir ${CMAKE_INSTALL_LIBDIR}/cmake/LxAppUtils)

# The media backend is loaded at run time from the folder of the libraries.
if(TARGET LxMediaFFmpeg)
  install(TARGETS LxMediaFFmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT LxAppUtilsTargets NAMESPACE LxAppUtils:: DESTINATION ${lxConfigDir})
get_property(LX_PACKAGE_COMPONENTS GLOBAL PROPERTY LX_PACKAGE_COMPONENTS)
foreach(lComponent IN LISTS LX_PACKAGE_COMPONENTS)
  install(EXPORT LxAppUtils${lComponent}Targets NAMESPACE LxAppUtils:: DESTINATION ${lxConfigDir})
endforeach()
list(JOIN LX_PACKAGE_COMPONENTS ", " LX_PACKAGE_COMPONENT_NAMES)
if(NOT LX_PACKAGE_COMPONENT_NAMES)
  set(LX_PACKAGE_COMPONENT_NAMES "none")
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LxAppUtilsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LxAppUtilsConfig.cmake INSTALL_DESTINATION ${lxConfigDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LxAppUtilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LxAppUtilsConfig.cmake ${PROJECT_BINARY_DIR}/LxAppUtilsConfigVersion.cmake
  DESTINATION ${lxConfigDir})
