include(GenerateExportHeader)

# Compiler settings shared by every target of the project.
function(lx_target_defaults aTarget)
  target_compile_options(${aTarget} PRIVATE -Wall -Wextra)
  # GCC 12 reports -Wrestrict, -Wstringop-overflow and -Warray-bounds inside
  # its own std::string and std::vector code at -O3 (GCC bugs 105329, 105651,
  # 107852); the diagnostics are about the library's inlined code, not ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${aTarget} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
  endif()
  if(LX_WERROR)
    target_compile_options(${aTarget} PRIVATE -Werror)
  endif()
  if(LX_SANITIZE)
    string(REPLACE ";" "," lSanitizers "${LX_SANITIZE}")
    target_compile_options(${aTarget} PRIVATE -fsanitize=${lSanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${aTarget} PRIVATE -fsanitize=${lSanitizers})
  endif()
endfunction()

# lx_add_library(<Name> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
#
# Builds Libraries/<Name> as a shared library from every source below its src/
# folder (one subfolder per subsystem). Symbols are hidden unless marked with the generated
# <NAME>_EXPORT macro (include <Name>/<Name>Export.h).
function(lx_add_library aName)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS;PRIVATE_DEPENDS")
  file(GLOB_RECURSE lSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  file(GLOB lHeaders CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/${aName}/*.h)
  add_library(${aName} SHARED ${lSources} ${lHeaders})
  add_library(LxAppUtils::${aName} ALIAS ${aName})
  string(TOUPPER ${aName} lUpper)
  generate_export_header(${aName}
    BASE_NAME ${lUpper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${aName}/${aName}Export.h)
  target_include_directories(${aName}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_features(${aName} PUBLIC cxx_std_20)
  target_link_libraries(${aName} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  set_target_properties(${aName} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${aName}
    LINKER_LANGUAGE CXX)
  lx_target_defaults(${aName})
endfunction()
