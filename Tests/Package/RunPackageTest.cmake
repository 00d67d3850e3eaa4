# Script mode: install the build, then check what a consumer of the installed
# package gets, with the programs that README.md shows: ExtractSnippets.awk
# writes them to the consumer's folder as they stand, so that the README and
# this test cannot drift apart.
function(lx_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput ERROR_VARIABLE lOutput)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "Failed (${lResult}): ${ARGN}\n${lOutput}")
  endif()
  set(lx_run_OUTPUT "${lOutput}" PARENT_SCOPE)
endfunction()

set(lPrefix ${LX_WORK_DIR}/prefix)
set(lConsumer ${LX_WORK_DIR}/consumer)
file(REMOVE_RECURSE ${LX_WORK_DIR})

# The README's snippets.
file(MAKE_DIRECTORY ${lConsumer})
lx_run(awk -v dir=${lConsumer} -f ${CMAKE_CURRENT_LIST_DIR}/ExtractSnippets.awk ${LX_README})
set(lSnippets "${lx_run_OUTPUT}")
foreach(lNeeded CMakeLists.txt main.cpp pkg-config.sh)
  if(NOT EXISTS ${lConsumer}/${lNeeded})
    message(FATAL_ERROR "README.md shows no ${lNeeded} for Tests/Package (found: ${lSnippets})")
  endif()
endforeach()

lx_run(${CMAKE_COMMAND} --install ${LX_BINARY_DIR} --prefix ${lPrefix})

# The consumer may see the installed headers only: none of the sources.
file(GLOB_RECURSE lInternal ${lPrefix}/include/*.cpp)
if(lInternal)
  message(FATAL_ERROR "Sources were installed: ${lInternal}")
endif()

# The program prints the stream's statistics and how many frames it showed
# and recorded, and nothing else: the library writes no line of its own on a
# run that succeeds (LX_LOG_LEVEL unset), the recording's notes included.
function(lx_check_consumer aProgram)
  file(REMOVE ${lConsumer}/myapp.mp4)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LX_LOG_LEVEL ${aProgram}
    WORKING_DIRECTORY ${lConsumer}
    RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput ERROR_VARIABLE lErrors)
  if(NOT lResult EQUAL 0)
    message(FATAL_ERROR "Failed (${lResult}): ${aProgram}\n${lOutput}${lErrors}")
  endif()
  if(NOT lErrors STREQUAL "")
    message(FATAL_ERROR "${aProgram} wrote to the standard error:\n${lErrors}")
  endif()
  if(NOT lOutput MATCHES "^([^\n]*Stream: [^\n]*\n)+[1-9][0-9]* frames shown, [1-9][0-9]* recorded\n$")
    message(FATAL_ERROR "${aProgram} showed or recorded no frame, or printed other lines:\n${lOutput}")
  endif()
  file(SIZE ${lConsumer}/myapp.mp4 lSize)
  if(lSize LESS 1000)
    message(FATAL_ERROR "${aProgram} wrote ${lSize} bytes of recording")
  endif()
  message(STATUS "${aProgram}:\n${lOutput}")
endfunction()

# CMake: the README's project as it stands, at the C++ standard that the
# headers promise.
lx_run(${CMAKE_COMMAND} -S ${lConsumer} -B ${LX_WORK_DIR}/cmake -G Ninja
  -DCMAKE_PREFIX_PATH=${lPrefix} -DCMAKE_CXX_COMPILER=${LX_CXX}
  -DCMAKE_CXX_STANDARD=${LX_HEADER_CXX_STANDARD} -DCMAKE_CXX_EXTENSIONS=OFF
  "-DCMAKE_CXX_FLAGS=${LX_FLAGS} -Wall -Wextra -Werror")
lx_run(${CMAKE_COMMAND} --build ${LX_WORK_DIR}/cmake)
lx_check_consumer(${LX_WORK_DIR}/cmake/myapp)

# A component this installation does not have is an error that names it, as
# for any package's components.
file(WRITE ${LX_WORK_DIR}/missing/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(Missing LANGUAGES CXX)\n"
  "find_package(LxAppUtils CONFIG REQUIRED COMPONENTS VirtualCamera NoSuchComponent)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${LX_WORK_DIR}/missing -B ${LX_WORK_DIR}/missing/build
  -DCMAKE_PREFIX_PATH=${lPrefix} -DCMAKE_CXX_COMPILER=${LX_CXX}
  RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput ERROR_VARIABLE lOutput)
if(lResult EQUAL 0 OR NOT lOutput MATCHES "Component NoSuchComponent is not part of this installation")
  message(FATAL_ERROR "A missing component was not reported (${lResult}):\n${lOutput}")
endif()

# pkg-config: the README's command with our compiler and flags in place of
# g++, and the headers' C++ standard stated, not the compiler's default.
find_program(lPkgConfig pkg-config REQUIRED)
file(GLOB lPcDirs ${lPrefix}/lib*/pkgconfig ${lPrefix}/lib/*/pkgconfig)
list(JOIN lPcDirs ":" lPcPath)
set(ENV{PKG_CONFIG_PATH} "${lPcPath}")
file(GLOB lPcFiles ${lPrefix}/lib*/pkgconfig/*.pc ${lPrefix}/lib/*/pkgconfig/*.pc)
set(lPcNames "")
foreach(lPcFile IN LISTS lPcFiles)
  get_filename_component(lPcName ${lPcFile} NAME_WE)
  list(APPEND lPcNames ${lPcName})
endforeach()
lx_run(${lPkgConfig} --cflags ${lPcNames})
if(lx_run_OUTPUT MATCHES "-std=")
  message(FATAL_ERROR "pkg-config sets the consumer's C++ standard: ${lx_run_OUTPUT}")
endif()
file(READ ${lConsumer}/pkg-config.sh lCommand)
string(REGEX REPLACE "(^|\n)g\\+\\+ " "\\1${LX_CXX} ${LX_FLAGS} -std=c++${LX_HEADER_CXX_STANDARD} -Wall -Wextra -Werror "
  lCommand "${lCommand}")
file(WRITE ${lConsumer}/pkg-config-test.sh "${lCommand}")
lx_run(sh -e ${lConsumer}/pkg-config-test.sh WORKING_DIRECTORY ${lConsumer})
lx_check_consumer(${lConsumer}/myapp)

# Every installed header compiles on its own with the pkg-config flags at
# that standard: none needs one before it, nor a newer standard.
file(GLOB_RECURSE lHeaders RELATIVE ${lPrefix}/include ${lPrefix}/include/*.h)
set(lHeaderSources "")
foreach(lHeader IN LISTS lHeaders)
  string(MAKE_C_IDENTIFIER ${lHeader} lId)
  file(WRITE ${LX_WORK_DIR}/headers/${lId}.cpp "#include <${lHeader}>\n")
  list(APPEND lHeaderSources ${LX_WORK_DIR}/headers/${lId}.cpp)
endforeach()
lx_run(${lPkgConfig} --cflags ${lPcNames})
separate_arguments(lCflags UNIX_COMMAND "${lx_run_OUTPUT}")
lx_run(${LX_CXX} -std=c++${LX_HEADER_CXX_STANDARD} -Wall -Wextra -Werror -fsyntax-only ${lCflags} ${lHeaderSources})
list(LENGTH lHeaderSources lCount)
message(STATUS "${lCount} installed headers compile alone as C++${LX_HEADER_CXX_STANDARD}")
