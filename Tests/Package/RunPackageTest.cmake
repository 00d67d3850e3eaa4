# Script mode: install, then build and run the consumer two ways.
function(lx_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput ERROR_VARIABLE lOutput)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "Failed (${lResult}): ${ARGN}\n${lOutput}")
  endif()
  message(STATUS "${lOutput}")
endfunction()

set(lPrefix ${LX_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${LX_WORK_DIR})
lx_run(${CMAKE_COMMAND} --install ${LX_BINARY_DIR} --prefix ${lPrefix})

# The consumer may see the installed headers only: none of the sources.
file(GLOB_RECURSE lInternal ${lPrefix}/include/*.cpp)
if(lInternal)
  message(FATAL_ERROR "Sources were installed: ${lInternal}")
endif()

lx_run(${CMAKE_COMMAND} -S ${LX_CONSUMER_SOURCE} -B ${LX_WORK_DIR}/cmake -G Ninja
  -DCMAKE_PREFIX_PATH=${lPrefix} -DCMAKE_CXX_COMPILER=${LX_CXX} "-DCMAKE_CXX_FLAGS=${LX_FLAGS}")
lx_run(${CMAKE_COMMAND} --build ${LX_WORK_DIR}/cmake)
lx_run(${LX_WORK_DIR}/cmake/consumer)

# pkg-config: the same program, compiled by hand with the flags it gives.
find_program(lPkgConfig pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${lPrefix}/lib/pkgconfig)
file(GLOB lPcDirs ${lPrefix}/lib*/pkgconfig ${lPrefix}/lib/*/pkgconfig)
list(JOIN lPcDirs ":" lPcPath)
set(ENV{PKG_CONFIG_PATH} "${lPcPath}")
execute_process(COMMAND ${lPkgConfig} --cflags --libs LxAppUtils
  RESULT_VARIABLE lResult OUTPUT_VARIABLE lPkgFlags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT lResult EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know LxAppUtils (${lPcPath})")
endif()
separate_arguments(lPkgFlags UNIX_COMMAND "${lPkgFlags}")
separate_arguments(lExtra UNIX_COMMAND "${LX_FLAGS}")
lx_run(${LX_CXX} ${lExtra} ${LX_CONSUMER_SOURCE}/main.cpp -o ${LX_WORK_DIR}/consumer-pkgconfig ${lPkgFlags})
file(GLOB lLibDirs ${lPrefix}/lib ${lPrefix}/lib64 ${lPrefix}/lib/*-linux-gnu)
list(JOIN lLibDirs ":" lLibPath)
set(ENV{LD_LIBRARY_PATH} "${lLibPath}")
lx_run(${LX_WORK_DIR}/consumer-pkgconfig)
