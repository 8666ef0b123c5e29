# Source lists of the setup library, gathered by folder so that each subsystem owns its files.
set(KEL_LOGIC_SOURCES)
set(KEL_WIN_SOURCES)
foreach(sub ${KEL_SUBSYSTEMS})
  file(GLOB _logic CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${sub}/logic/*.cpp)
  file(GLOB _win CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${sub}/*.cpp)
  list(APPEND KEL_LOGIC_SOURCES ${_logic})
  list(APPEND KEL_WIN_SOURCES ${_win})
endforeach()
list(FILTER KEL_WIN_SOURCES EXCLUDE REGEX "/setup/dllmain\\.cpp$")

# Pure logic: no Win32 header, so it builds for the host too.
add_library(kel_logic STATIC ${KEL_LOGIC_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(kel_logic PUBLIC ${CMAKE_SOURCE_DIR})

# The command-line tool's pure logic: its command line, attributes and output, tested natively too.
file(GLOB _kelodbc_logic CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dsntool/logic/*.cpp)
add_library(kelodbc_logic STATIC ${_kelodbc_logic})
target_link_libraries(kelodbc_logic PUBLIC kel_logic)
