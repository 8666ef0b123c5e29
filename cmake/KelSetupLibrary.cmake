# kelsetup.dll: the setup library. Everything but the process entry is also a static library for tests.
add_library(kelsetup_core STATIC ${KEL_WIN_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(kelsetup_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_link_libraries(kelsetup_core PUBLIC kel_logic user32 advapi32 shell32 ole32 odbc32)
foreach(lib ktsys ktmsg ktobj)
  if(TARGET ${lib})
    target_link_libraries(kelsetup_core PUBLIC ${lib})
  endif()
endforeach()

add_library(kelsetup SHARED
  ${CMAKE_SOURCE_DIR}/setup/dllmain.cpp
  ${CMAKE_SOURCE_DIR}/resources/kelsetup.rc
  ${CMAKE_SOURCE_DIR}/resources/kelsetup.def)
set_target_properties(kelsetup PROPERTIES PREFIX "" OUTPUT_NAME kelsetup)
target_link_libraries(kelsetup PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kelsetup_core>")
install(TARGETS kelsetup RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
