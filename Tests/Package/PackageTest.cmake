# Installs the project into a prefix inside the build tree and builds the
# consumer project against it, once with find_package and once with
# pkg-config. Included from Tests/CMakeLists.txt.
set(lFlags "")
if(LX_SANITIZE)
  string(REPLACE ";" "," lSanitizers "${LX_SANITIZE}")
  set(lFlags "-fsanitize=${lSanitizers}")
endif()
add_test(NAME Package.InstallAndConsume
  COMMAND ${CMAKE_COMMAND}
    -DLX_BINARY_DIR=${PROJECT_BINARY_DIR}
    -DLX_CONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/Package
    -DLX_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/Package
    -DLX_FLAGS=${lFlags}
    -DLX_CXX=${CMAKE_CXX_COMPILER}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/Package/RunPackageTest.cmake)
set_tests_properties(Package.InstallAndConsume PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
