# plovik_desktop_test_binary(NAME SOURCES src... [LIBS lib...])
# A desktop test binary (as plovik_gui_test builds one) that runs only through plovik_desktop_test.
function(plovik_desktop_test_binary name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE plovik_gui_test_main plovik_app ${ARG_LIBS})
  plovik_warnings(${name})
endfunction()

# plovik_desktop_test(NAME BINARY [XVFB] [ARGS arg...] [LABELS label...])
# Runs a desktop test binary under a name of its own, with arguments (a --gtest_filter), and with
# XVFB on an X display of its own instead of the offscreen platform. Screenshots go to
# build/screens/ (PLOVIK_SCREENS_DIR).
function(plovik_desktop_test name binary)
  cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "ARGS;LABELS" ${ARGN})
  set(runner run-gui-test.sh)
  if(ARG_XVFB)
    set(runner run-under-xvfb.sh)
  endif()
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/app/${runner} $<TARGET_FILE:${binary}> ${ARG_ARGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(environment "PLOVIK_SCREENS_DIR=${PROJECT_BINARY_DIR}/screens")
  if(PLOVIK_SANITIZE STREQUAL "address")
    # Qt's libraries have no frame pointers: only full unwinding shows which Qt function made an
    # allocation, which the leak suppressions of what Qt keeps for the process's life match on.
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "gui;${ARG_LABELS}"
                       ENVIRONMENT "${environment}")
endfunction()
