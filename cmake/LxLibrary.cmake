include(GenerateExportHeader)

# Compiler settings shared by every target of the project.
function(lx_target_defaults aTarget)
  # Beyond -Wall -Wextra: a name that hides another, a polymorphic class
  # deleted through a base without a virtual destructor, and a function with
  # external linkage that no header declares (it belongs in an anonymous
  # namespace, or its header is missing).
  target_compile_options(${aTarget} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations)
  # Clang checks the lock annotations of QxUtils (QxThreadSafety.h): which
  # lock guards a member, which a function needs held.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${aTarget} PRIVATE -Wthread-safety)
  endif()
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

# The C++ standard that the public headers need, and so every consumer: the
# libraries themselves are built as C++20 (CMAKE_CXX_STANDARD). The package
# test compiles every installed header and the README's programs with it.
set(LX_HEADER_CXX_STANDARD 17)

# lx_add_library(<Name> [DESCRIPTION <text>] [COMPONENT <Component>]
#                [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
#
# Builds Libraries/<Name> from every source below its src/ folder (one
# subfolder per subsystem) in two targets:
#   <Name>Objects  an object library: the code, compiled as the shared
#                  library's (with <Name>_EXPORTS). It sees src/, and so does
#                  whatever links it: the tests of internal classes and the
#                  benchmarks of internal kernels, which get every symbol,
#                  exported or not, linked into their program.
#   <Name>         the shared library made of those objects, which exports
#                  only what the generated <NAME>_EXPORT macro marks (include
#                  <Name>/<Name>Export.h); symbols are hidden by default.
# A program links one or the other, never both: the code would be in it twice.
# Add internal include folders to <Name>Objects, run-time dependencies to
# <Name>.
#
# Installs the library, its headers and a pkg-config file <Name>.pc. Without
# COMPONENT the library is part of the package's core, which
# find_package(LxAppUtils) always loads; with it, consumers ask for it by
# name: find_package(LxAppUtils COMPONENTS <Component>).
function(lx_add_library aName)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;COMPONENT" "DEPENDS;PRIVATE_DEPENDS")
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${aName}, part of LxAppUtils")
  endif()
  file(GLOB_RECURSE lSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  file(GLOB lHeaders CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/${aName}/*.h)
  set(lPublicIncludes
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>)

  add_library(${aName}Objects OBJECT ${lSources} ${lHeaders})
  target_compile_definitions(${aName}Objects PRIVATE ${aName}_EXPORTS)
  target_include_directories(${aName}Objects PUBLIC ${lPublicIncludes} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_features(${aName}Objects PUBLIC cxx_std_${LX_HEADER_CXX_STANDARD})
  target_link_libraries(${aName}Objects PUBLIC ${ARG_DEPENDS} ${ARG_PRIVATE_DEPENDS})
  lx_target_defaults(${aName}Objects)

  add_library(${aName} SHARED $<TARGET_OBJECTS:${aName}Objects>)
  add_library(LxAppUtils::${aName} ALIAS ${aName})
  string(TOUPPER ${aName} lUpper)
  generate_export_header(${aName}
    BASE_NAME ${lUpper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${aName}/${aName}Export.h)
  target_include_directories(${aName} PUBLIC ${lPublicIncludes} $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${aName} PUBLIC cxx_std_${LX_HEADER_CXX_STANDARD})
  target_link_libraries(${aName} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  set_target_properties(${aName} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${aName}
    LINKER_LANGUAGE CXX)
  lx_target_defaults(${aName})
  lx_install_library(${aName} "${ARG_DESCRIPTION}" "${ARG_COMPONENT}" "${ARG_DEPENDS}")
endfunction()

# Installs a library of lx_add_library into the export set of its component
# (LxAppUtilsTargets for the core, LxAppUtils<Component>Targets otherwise) and
# writes its pkg-config file. cmake/LxInstall.cmake installs the export sets.
function(lx_install_library aName aDescription aComponent aDepends)
  set(lExportSet LxAppUtils${aComponent}Targets)
  if(aComponent)
    set_property(GLOBAL APPEND PROPERTY LX_PACKAGE_COMPONENTS ${aComponent})
  endif()
  install(TARGETS ${aName}
    EXPORT ${lExportSet}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/${aName}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/${aName}/${aName}Export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${aName})

  # pkg-config: the project's libraries it depends on are Requires, so that
  # "pkg-config --libs LxAppUtils" brings in LxSdk and QxUtils.
  set(LX_PC_NAME ${aName})
  set(LX_PC_DESCRIPTION "${aDescription}")
  set(LX_PC_REQUIRES "")
  set(LX_PC_LIBS_PRIVATE "")
  foreach(lDepend IN LISTS aDepends)
    if(lDepend STREQUAL "Threads::Threads")
      set(LX_PC_LIBS_PRIVATE "-pthread")
    elseif(TARGET ${lDepend})
      get_target_property(lImported ${lDepend} IMPORTED)
      if(lImported)
        message(FATAL_ERROR "lx_add_library(${aName}): ${lDepend} is public but has no pkg-config name")
      endif()
      list(APPEND LX_PC_REQUIRES ${lDepend})
    endif()
  endforeach()
  list(JOIN LX_PC_REQUIRES ", " LX_PC_REQUIRES)
  file(RELATIVE_PATH LX_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/LxLibrary.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${aName}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${aName}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
