# Read by ctest as it starts (a test include file, see CMakeLists.txt): one
# entry a long suite of a test program, each suite run whole in a process of
# its own (its tests share the process's level loads and disc). The program
# names its suites; the list is kept beside it and made again when the
# program is newer. Set by the includer: exe, emulator, env, filter, list,
# prefix, labels, timeout, workdir, cmake.
if(NOT EXISTS "${exe}")
  add_test("${prefix}.NOT_BUILT" "${prefix}.NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${list}" OR NOT "${list}" IS_NEWER_THAN "${exe}")
  execute_process(COMMAND "${cmake}" -E env ${env} ${emulator} "${exe}" --gtest_list_tests "--gtest_filter=${filter}"
                  WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
                  TIMEOUT 300)
  if(NOT rc EQUAL 0)
    # An entry that fails says why, rather than a pass without the suites.
    add_test("${prefix}.ListingFailed" "${cmake}" -E echo "${exe} --gtest_list_tests: ${rc} ${errors}")
    set_tests_properties("${prefix}.ListingFailed" PROPERTIES LABELS "${labels}" FAIL_REGULAR_EXPRESSION ".")
    return()
  endif()
  file(WRITE "${list}" "${listing}")
endif()
file(STRINGS "${list}" lines)
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot (a typed suite's adds a comment).
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(name "${prefix}.${CMAKE_MATCH_1}")
    add_test("${name}" ${emulator} "${exe}" "--gtest_filter=${CMAKE_MATCH_1}.*")
    # The long suites start first when ctest has no times of its own yet (a
    # fresh build): started last, one of them would end the pass alone.
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ENVIRONMENT "${env}"
                         WORKING_DIRECTORY "${workdir}" COST 100)
  endif()
endforeach()
