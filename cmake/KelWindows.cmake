# Compiler, linker and output settings for every Windows binary of the project.
set(KEL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KEL_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KEL_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra)
# Each function in a section of its own, so that a library linked with --gc-sections keeps only what it reaches.
# Not data: with -fdata-sections this linker's script puts zero-filled objects into .data, and into the file.
add_compile_options(-ffunction-sections)
# One shared libgcc and libstdc++ across all our DLLs, so that an exception thrown in one is caught in another.
add_link_options(-shared-libgcc)
# Plain export names for the Windows API calling convention.
set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -Wl,--kill-at")
# Two builds of one commit give the same bytes wherever and whenever they run: no link time in the PE headers
# (the header's, the export directory's), and the source and build folders named by fixed names in the debug
# information and __FILE__, so that the split debug file, and with it the debug link's CRC, is the same too.
# Of two maps that match, the one given last is used: the build folder may lie inside the source folder.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
# In the linker flags rather than the link options, which some targets set afresh.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--no-insert-timestamp")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-insert-timestamp")

# The shared runtime DLLs of the compiler in use, wherever its version keeps them.
set(KEL_RUNTIME_DLLS)
foreach(_name libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_name}
    OUTPUT_VARIABLE _dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # An unknown file comes back as its bare name.
  if(NOT IS_ABSOLUTE "${_dll}" OR NOT EXISTS "${_dll}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no ${_name}")
  endif()
  get_filename_component(_dll "${_dll}" REALPATH)
  list(APPEND KEL_RUNTIME_DLLS ${_dll})
endforeach()
find_program(KEL_STRIP NAMES ${CMAKE_STRIP} i686-w64-mingw32-strip REQUIRED)
find_program(KEL_OBJCOPY NAMES ${CMAKE_OBJCOPY} i686-w64-mingw32-objcopy REQUIRED)
# strip and objcopy write the clock's time into the PE header they rewrite, or SOURCE_DATE_EPOCH's: 0, as the
# linker leaves it.
set(KEL_NO_TIMESTAMP ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)

# The compiler's runtime DLLs go beside our binaries without their debug sections (libstdc++ is 21 MB with them,
# 2 MB without); whoever needs the debug information has Debian's originals.
set(KEL_SHIPPED_RUNTIME_DLLS)
foreach(dll ${KEL_RUNTIME_DLLS})
  get_filename_component(_name ${dll} NAME)
  set(_out ${KEL_BIN_DIR}/${_name})
  if(NOT EXISTS ${_out} OR ${dll} IS_NEWER_THAN ${_out})
    file(MAKE_DIRECTORY ${KEL_BIN_DIR})
    execute_process(COMMAND ${KEL_NO_TIMESTAMP} ${KEL_STRIP} --strip-unneeded -o ${_out} ${dll} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND KEL_SHIPPED_RUNTIME_DLLS ${_out})
endforeach()
install(FILES ${KEL_SHIPPED_RUNTIME_DLLS} DESTINATION bin COMPONENT setup)

set(KEL_VERSIONINFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version/versioninfo.rc.in)

# kel_ship(target COMPONENT c DESTINATION dir DESCRIPTION "English" DESCRIPTION_JA "Japanese")
# A binary that users get: a version resource from the project version, its debug information moved into
# <file>.debug beside the build's copy (found again through a debug link), an install rule in its component, and
# a place in the target component_<c> that builds the component.
function(kel_ship target)
  cmake_parse_arguments(S "" "COMPONENT;DESTINATION;DESCRIPTION;DESCRIPTION_JA" "" ${ARGN})
  get_target_property(_type ${target} TYPE)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  if(_type STREQUAL "EXECUTABLE")
    set(KEL_VI_FILE ${_name}.exe)
    set(KEL_VI_TYPE VFT_APP)
  else()
    set(KEL_VI_FILE ${_name}.dll)
    set(KEL_VI_TYPE VFT_DLL)
  endif()
  set(KEL_VI_NAME ${_name})
  set(KEL_VI_DESC_EN "${S_DESCRIPTION}")
  set(KEL_VI_DESC_JA "${S_DESCRIPTION_JA}")
  set(_rc ${CMAKE_BINARY_DIR}/generated/versioninfo/${KEL_VI_FILE}.rc)
  configure_file(${KEL_VERSIONINFO_TEMPLATE} ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KEL_NO_TIMESTAMP} ${KEL_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${KEL_NO_TIMESTAMP} ${KEL_OBJCOPY} --strip-unneeded --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
  install(TARGETS ${target} RUNTIME DESTINATION ${S_DESTINATION} COMPONENT ${S_COMPONENT}
          LIBRARY DESTINATION ${S_DESTINATION} COMPONENT ${S_COMPONENT})
  # One target builds everything a component installs, so that `cmake --install --component` finds it all built.
  if(NOT TARGET component_${S_COMPONENT})
    add_custom_target(component_${S_COMPONENT})
  endif()
  add_dependencies(component_${S_COMPONENT} ${target})
endfunction()
