# Test programs: Windows GoogleTest programs run under Wine in one shared test bed per build tree.
set(KEL_BED ${CMAKE_BINARY_DIR}/testbed)
set(KEL_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
# Where a test's failure pictures go.
set(KEL_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/test-output)

# A new prefix takes 11 to 14 s to make; a kept one is up in under a second.
add_test(NAME testbed.start COMMAND ${KEL_WINE_RUN} --start)
add_test(NAME testbed.stop COMMAND ${KEL_WINE_RUN} --stop)
set_tests_properties(testbed.start PROPERTIES FIXTURES_SETUP testbed ENVIRONMENT "KEL_BED=${KEL_BED}" TIMEOUT 120)
set_tests_properties(testbed.stop PROPERTIES FIXTURES_CLEANUP testbed ENVIRONMENT "KEL_BED=${KEL_BED}")

# kel_bed_environment(VAR lock...): the ENVIRONMENT entries that make the runner reset, before the program starts,
# the prefix state those locks cover (testsupport/bedreset), so a program finds it as a fresh prefix has it whatever
# an earlier holder killed half way left. "display" has no state a process outlives and is not given.
function(kel_bed_environment var)
  set(_entries)
  if(ARGN)
    string(JOIN "," _locks ${ARGN})
    set(_entries "KEL_LOCKS=${_locks}" "KEL_BED_RESET=$<TARGET_FILE:kel_bedreset>")
  endif()
  set(${var} ${_entries} PARENT_SCOPE)
endfunction()

# kel_add_wine_test(NAME n SOURCES ... [LIBS ...] [ENV VAR=value ...] [TIMEOUT s] [ARGS ...] [LOCKS res ...] [NO_GTEST_MAIN])
# LOCKS names shared prefix state the program changes (odbcinst, engine, eventlog); every program also holds
# "display". The runner resets the state of the LOCKS before the program starts.
# One Windows program, one CTest test: the whole program runs in one Wine process.
function(kel_add_wine_test)
  cmake_parse_arguments(T "NO_GTEST_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;ARGS;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE gtest gmock ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE gtest_main gmock ${T_LIBS})
  endif()
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
  if(TARGET kel_testsupport)
    target_link_libraries(${T_NAME} PRIVATE kel_testsupport kel_test_deadline)
  endif()
  # Every program without a timeout of its own ran in under 12 s on Wine 8 and Wine 10, on 15 and on 2 CPUs.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # The program's own deadline comes first, so that a test that stops answering says where it stood.
  math(EXPR _margin "${T_TIMEOUT} / 10")
  if(_margin LESS 10)
    set(_margin 10)
  endif()
  math(EXPR _deadline "${T_TIMEOUT} - ${_margin}")
  if(T_LOCKS)
    add_dependencies(${T_NAME} kel_bedreset)
  endif()
  kel_bed_environment(_reset ${T_LOCKS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED testbed
    TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${KEL_BIN_DIR}
    ENVIRONMENT "KEL_BED=${KEL_BED};KEL_BIN_DIR=${KEL_BIN_DIR};KEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};KEL_TEST_DEADLINE_S=${_deadline};KEL_TEST_OUTPUT_DIR=Z:${KEL_TEST_OUTPUT_DIR};${T_ENV};${_reset}")
  # Programs on one display take the focus from each other's windows, which upsets scripted dialogs: one at a time.
  set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "display;${T_LOCKS}")
endfunction()
