# Installs the project into a prefix inside the build tree and builds the
# README's consumer program against it, once with its CMake project and once
# with its pkg-config command. Included from Tests/CMakeLists.txt.
set(lFlags "")
if(LX_SANITIZE)
  string(REPLACE ";" "," lSanitizers "${LX_SANITIZE}")
  set(lFlags "-fsanitize=${lSanitizers}")
endif()
add_test(NAME Package.InstallAndConsume
  COMMAND ${CMAKE_COMMAND}
    -DLX_BINARY_DIR=${PROJECT_BINARY_DIR}
    -DLX_README=${PROJECT_SOURCE_DIR}/README.md
    -DLX_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/Package
    -DLX_FLAGS=${lFlags}
    -DLX_CXX=${CMAKE_CXX_COMPILER}
    -DLX_HEADER_CXX_STANDARD=${LX_HEADER_CXX_STANDARD}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/Package/RunPackageTest.cmake)
set_tests_properties(Package.InstallAndConsume PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

add_test(NAME Package.InstallPresetNeedsOnlyTheRunPackages
  COMMAND ${CMAKE_COMMAND}
    -DLX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DLX_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/InstallPreset
    -P ${CMAKE_CURRENT_SOURCE_DIR}/Package/CheckInstallPreset.cmake)
set_tests_properties(Package.InstallPresetNeedsOnlyTheRunPackages PROPERTIES TIMEOUT 300)
