# plovik_add_each_test(TARGET TIMEOUT seconds COST n LABELS label... [FIXTURES fixture...])
# Registers every GoogleTest test of TARGET as a CTest test of its own, TARGET.Suite.Name, run
# with --gtest_filter, so that CTest spreads the tests of a slow binary over the cores instead of
# waiting for the whole binary on one. The list is read from the built binary
# (--gtest_list_tests) each time CTest starts; `ctest -R TARGET` still selects them all.
# A binary that is not built yet shows as the failing test TARGET_NOT_BUILT. CTest starts tests
# of a higher COST first; on a fresh build folder it knows no test's time, so a binary whose tests
# are long gives them a higher one and they do not end up last, holding up the run.
function(plovik_add_each_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "LABELS;FIXTURES" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_each_test.cmake)
  string(CONCAT content
    "set(binary [==[$<TARGET_FILE:${target}>]==])\n"
    "set(prefix [==[${target}]==])\n"
    "set(timeout [==[${ARG_TIMEOUT}]==])\n"
    "set(cost [==[${ARG_COST}]==])\n"
    "set(labels [==[${ARG_LABELS}]==])\n"
    "set(fixtures [==[${ARG_FIXTURES}]==])\n"
    "include([==[${PROJECT_SOURCE_DIR}/cmake/TestEachList.cmake]==])\n")
  file(GENERATE OUTPUT ${script} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
