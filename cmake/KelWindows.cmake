# Compiler, linker and output settings for every Windows binary of the project.
set(KEL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KEL_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KEL_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
add_compile_options(-Wall -Wextra)
# One shared libgcc and libstdc++ across all our DLLs, so that an exception thrown in one is caught in another.
add_link_options(-shared-libgcc)
# Plain export names for the Windows API calling convention.
set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -Wl,--kill-at")

set(KEL_RUNTIME_DLLS
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll
  /usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/i686-w64-mingw32/lib/libwinpthread-1.dll)
file(COPY ${KEL_RUNTIME_DLLS} DESTINATION ${KEL_BIN_DIR})
install(FILES ${KEL_RUNTIME_DLLS} DESTINATION bin)
