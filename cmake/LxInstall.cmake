include(CMakePackageConfigHelpers)

set(lxConfigDir ${CMAKE_INSTALL_LIBDIR}/cmake/LxAppUtils)

install(TARGETS QxUtils LxSdk LxVirtualCamera LxAppUtils
  EXPORT LxAppUtilsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The media backend is loaded at run time from the folder of the libraries.
if(TARGET LxMediaFFmpeg)
  install(TARGETS LxMediaFFmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

foreach(lLib QxUtils LxSdk LxVirtualCamera LxAppUtils)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Libraries/${lLib}/include/${lLib}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_BINARY_DIR}/Libraries/${lLib}/include/${lLib}/${lLib}Export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${lLib})
endforeach()

install(EXPORT LxAppUtilsTargets NAMESPACE LxAppUtils:: DESTINATION ${lxConfigDir})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LxAppUtilsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LxAppUtilsConfig.cmake INSTALL_DESTINATION ${lxConfigDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LxAppUtilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LxAppUtilsConfig.cmake ${PROJECT_BINARY_DIR}/LxAppUtilsConfigVersion.cmake
  DESTINATION ${lxConfigDir})

file(RELATIVE_PATH LX_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/LxAppUtils.pc.in ${PROJECT_BINARY_DIR}/LxAppUtils.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/LxAppUtils.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
