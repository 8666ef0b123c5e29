# Test programs: Windows GoogleTest programs run under Wine, each in a slot of the build tree's pool of test beds.
set(KEL_BED ${CMAKE_BINARY_DIR}/testbed)
set(KEL_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
# Where a test's failure pictures go.
set(KEL_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/test-output)

# The pool's template prefix takes 11 to 14 s to make, once per build tree; a slot's copy of it is up in seconds.
add_test(NAME testbed.start COMMAND ${KEL_WINE_RUN} --start)
add_test(NAME testbed.stop COMMAND ${KEL_WINE_RUN} --stop)
set_tests_properties(testbed.start PROPERTIES FIXTURES_SETUP testbed ENVIRONMENT "KEL_BED=;KEL_BED_POOL=${KEL_BED}" TIMEOUT 120)
set_tests_properties(testbed.stop PROPERTIES FIXTURES_CLEANUP testbed ENVIRONMENT "KEL_BED=;KEL_BED_POOL=${KEL_BED}")

# kel_bed_environment(VAR lock...): the ENVIRONMENT entries that run a test in a slot of the pool and make the
# runner reset, before the program starts, the prefix state those locks cover and whatever the slot's earlier
# programs declared (testsupport/bedreset), so a program finds it as a fresh prefix has it whatever an earlier
# program killed half way left. A test using it depends on kel_bedreset.
function(kel_bed_environment var)
  # KEL_BED emptied: a bed named in the caller's environment must not put every program into one prefix.
  set(_entries "KEL_BED=" "KEL_BED_POOL=${KEL_BED}" "KEL_BED_RESET=$<TARGET_FILE:kel_bedreset>")
  if(ARGN)
    string(JOIN "," _locks ${ARGN})
    list(APPEND _entries "KEL_LOCKS=${_locks}")
  endif()
  set(${var} ${_entries} PARENT_SCOPE)
endfunction()

# kel_add_wine_test(NAME n SOURCES ... [LIBS ...] [ENV VAR=value ...] [TIMEOUT s] [ARGS ...] [LOCKS res ...] [NO_GTEST_MAIN])
# LOCKS names the prefix state the program changes: engine (install information, the simulated engine's files),
# odbcinst (the shared driver entries and their data sources), eventlog (the log directory value), saves (what an
# unfinished save leaves). Each program has a bed slot to itself (its own prefix, display and wineserver), so these
# do not serialise anything: they tell the runner what to reset before the slot's next program.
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
  add_dependencies(${T_NAME} kel_bedreset)
  kel_bed_environment(_reset ${T_LOCKS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED testbed
    TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${KEL_BIN_DIR}
    # Programs with a timeout of their own are the long ones: started first, they do not end the run alone.
    COST ${T_TIMEOUT}
    ENVIRONMENT "KEL_BIN_DIR=${KEL_BIN_DIR};KEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};KEL_TEST_DEADLINE_S=${_deadline};KEL_TEST_OUTPUT_DIR=Z:${KEL_TEST_OUTPUT_DIR};${T_ENV};${_reset}")
endfunction()
