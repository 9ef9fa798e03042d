# korvane_add_test_suites(<target> [PREFIX <prefix>] [PROPERTIES <name> <value> ...])
#
# One CTest test per GoogleTest suite of <target>, named <prefix><suite> and
# run as `<target> --gtest_filter=<suite>.*`. A CTest test per case starts a
# process per case, and starting one (Qt, the device library, HDF5) costs
# more than most cases do: the panel's 89 cases take 2 s in one process and
# about 10 times as long one process each. A suite keeps CTest's view of
# what failed; the output names the case.
#
# The suites are listed when ctest reads the tests (the program is asked with
# --gtest_list_tests), so a new case or suite needs no new CMake run. When
# the program cannot list them, one test named <prefix>list_tests fails and
# shows why.
function(korvane_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "PROPERTIES")
  set(properties "")
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  # Each test takes the same properties; a test with none needs no call.
  set(apply_list "")
  set(apply_suite "")
  if(properties)
    set(apply_list "set_tests_properties([==[${arg_PREFIX}list_tests]==] PROPERTIES${properties})")
    set(apply_suite "set_tests_properties(\"${arg_PREFIX}\${suite}\" PROPERTIES${properties})")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(program [==[$<TARGET_FILE:${target}>]==])
execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -E env QT_QPA_PLATFORM=offscreen \"\${program}\" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
set(suites)
if(result EQUAL 0)
  # Brackets would keep a list from splitting; no suite name has one.
  string(REGEX REPLACE \"[][;]\" \"\" listing \"\${listing}\")
  string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot at the start of the line (a
    # parameterised suite adds a comment); its cases follow, indented.
    if(line MATCHES \"^([^ #]+)\\\\.( +#.*)?$\")
      list(APPEND suites \"\${CMAKE_MATCH_1}\")
    endif()
  endforeach()
endif()
if(NOT suites)
  add_test([==[${arg_PREFIX}list_tests]==] \"\${program}\" --gtest_list_tests)
  ${apply_list}
endif()
foreach(suite IN LISTS suites)
  add_test(\"${arg_PREFIX}\${suite}\" \"\${program}\" \"--gtest_filter=\${suite}.*\")
  ${apply_suite}
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
