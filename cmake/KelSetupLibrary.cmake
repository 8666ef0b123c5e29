# The setup library: kelsetupimpl.dll holds everything, kelsetup.dll (what the driver entry names) loads it from
# its own folder. Everything but the process entry is also a static library for tests.
add_library(kelsetup_core STATIC ${KEL_WIN_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(kelsetup_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_link_libraries(kelsetup_core PUBLIC kel_logic user32 advapi32 odbc32)
foreach(lib ktsys ktmsg ktobj)
  if(TARGET ${lib})
    target_link_libraries(kelsetup_core PUBLIC ${lib})
  endif()
endforeach()

add_library(kelsetupimpl SHARED
  ${CMAKE_SOURCE_DIR}/setup/dllmain.cpp
  ${CMAKE_SOURCE_DIR}/resources/kelsetup.rc
  ${CMAKE_SOURCE_DIR}/resources/kelsetupimpl.def)
set_target_properties(kelsetupimpl PROPERTIES PREFIX "" OUTPUT_NAME kelsetupimpl)
target_link_libraries(kelsetupimpl PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kelsetup_core>")
# The whole archive is linked so that every export is found; what no export, resource or startup reaches goes.
target_link_options(kelsetupimpl PRIVATE -Wl,--gc-sections)
kel_ship(kelsetupimpl COMPONENT setup DESTINATION bin
  DESCRIPTION "Kel ODBC Engine Interface data source setup"
  DESCRIPTION_JA "Kel ODBC Engine Interface データ ソース セットアップ")

# The entry imports system libraries only (no compiler runtime DLL), so any program's loader can resolve it. It
# carries no C runtime either: installers load and free it around every request, and the runtime's start and end
# would cost more than the entry's own work. DllMain is its entry point.
add_library(kelsetup SHARED
  ${CMAKE_SOURCE_DIR}/setup/entry/entry_library.cpp
  ${CMAKE_SOURCE_DIR}/resources/entry.rc
  ${CMAKE_SOURCE_DIR}/resources/kelsetup.def)
set_target_properties(kelsetup PROPERTIES PREFIX "" OUTPUT_NAME kelsetup LINK_OPTIONS "")
target_include_directories(kelsetup PRIVATE ${CMAKE_SOURCE_DIR}/resources)
target_compile_options(kelsetup PRIVATE -fno-exceptions -fno-rtti)
target_link_options(kelsetup PRIVATE -nostdlib -nostartfiles -Wl,-e,_DllMain@12)
target_link_libraries(kelsetup PRIVATE user32 kernel32 gcc)
add_dependencies(kelsetup kelsetupimpl)
kel_ship(kelsetup COMPONENT setup DESTINATION bin
  DESCRIPTION "Kel ODBC Engine Interface data source setup (entry)"
  DESCRIPTION_JA "Kel ODBC Engine Interface データ ソース セットアップ (エントリ)")
