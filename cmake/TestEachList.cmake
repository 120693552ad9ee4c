# Run by CTest as it starts (see plovik_add_each_test in TestEach.cmake), with binary, prefix,
# timeout, cost, labels and fixtures set: adds one test per GoogleTest test that the binary lists.
if(NOT EXISTS "${binary}")
  add_test("${prefix}_NOT_BUILT" "${prefix}_NOT_BUILT")
  return()
endif()
execute_process(COMMAND "${binary}" --gtest_list_tests OUTPUT_VARIABLE listing
                ERROR_VARIABLE listing_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(WARNING "${binary} --gtest_list_tests failed (${status}): ${listing_errors}")
  add_test("${prefix}_NOT_LISTED" "${binary}" --gtest_list_tests)
  return()
endif()

# The listing: "Suite." lines, each followed by "  Name" lines; parameterised tests add
# "  # GetParam() = ..." after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(name "${suite}${CMAKE_MATCH_1}")
    if(name MATCHES "(^|\\.)DISABLED_")
      continue()
    endif()
    add_test("${prefix}.${name}" "${binary}" "--gtest_filter=${name}")
    set_tests_properties("${prefix}.${name}" PROPERTIES TIMEOUT "${timeout}" COST "${cost}"
                                                              LABELS "${labels}")
    if(fixtures)
      set_tests_properties("${prefix}.${name}" PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
  endif()
endforeach()
