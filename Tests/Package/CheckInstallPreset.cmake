# Script mode: the install preset configures with the packages of
# `scripts/install-deps.sh run` alone (GoogleTest, Google Benchmark and OpenCV,
# which only the tests and the benchmarks need, are disabled: a REQUIRED find
# of any of them fails), and its build has neither tests nor benchmarks.
file(REMOVE_RECURSE ${LX_WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${LX_SOURCE_DIR} --preset install -B ${LX_WORK_DIR}
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON
  RESULT_VARIABLE lResult OUTPUT_VARIABLE lOutput ERROR_VARIABLE lOutput)
if(NOT lResult EQUAL 0)
  message(FATAL_ERROR "The install preset needs more than the run packages (${lResult}):\n${lOutput}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${LX_WORK_DIR} --target help
  RESULT_VARIABLE lResult OUTPUT_VARIABLE lTargets ERROR_VARIABLE lTargets)
if(NOT lResult EQUAL 0 OR NOT lTargets MATCHES "lxview:" OR NOT lTargets MATCHES "LxAppUtils:")
  message(FATAL_ERROR "The install preset builds no lxview or no library (${lResult}):\n${lTargets}")
endif()
if(lTargets MATCHES "Test[:_ ]" OR lTargets MATCHES "Benchmark:")
  message(FATAL_ERROR "The install preset builds tests or benchmarks:\n${lTargets}")
endif()
file(REMOVE_RECURSE ${LX_WORK_DIR})
