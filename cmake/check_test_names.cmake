# Fails when a CTest test's name would change from one build to the next: a
# parameter printed into it (its bytes, addresses among them); or when it
# says nothing of its row, a parametrized test named by its index, which
# also moves when a row is added. Run as a test, with `cmake -P`.
#
#   CTEST      the ctest program
#   BUILD_DIR  the build tree whose tests are listed
execute_process(
  COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N
  OUTPUT_VARIABLE listed
  RESULT_VARIABLE status
)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N ended with ${status}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listed}")
set(unstable "")
set(by_index "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  if(name MATCHES "#|GetParam|byte object")
    string(APPEND unstable "\n  ${name}")
  elseif(name MATCHES "/[0-9]+$")
    string(APPEND by_index "\n  ${name}")
  endif()
endforeach()
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no test:\n${listed}")
endif()
if(NOT unstable STREQUAL "")
  message(FATAL_ERROR "test names that change from build to build (list the tests with "
    "NO_PRETTY_VALUES):${unstable}")
endif()
if(NOT by_index STREQUAL "")
  message(FATAL_ERROR "parametrized tests named by their index (give the instantiation a name "
    "generator):${by_index}")
endif()
message(STATUS "${count} test names, all stable")
