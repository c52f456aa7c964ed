# Writes LIVE_CASES_FILE: one CTest test per case of the suite, named
# live.<case> and labelled live, in the order in which `razada_zeze --list`
# names them, so that the case table is the one list of the cases. Run by
# ctest before the tests (TEST_INCLUDE_FILES), and with `cmake -P` by the
# test that checks what it registers. The list is made again only when the
# suite is newer than it.
#
#   LIVE_SUITE       the suite's executable
#   LIVE_EMULATOR    what runs it in a cross build (may be empty)
#   LIVE_TOOL        the deze the tests run, as the suite sees its path,
#                    unless DEZE_BINARY is set
#   LIVE_CASES_FILE  the file to write
#
# The tests run the deze that DEZE_BINARY names when ctest runs with it set
# (read each time ctest starts, so the list itself does not hold it), else
# LIVE_TOOL.
if(DEFINED ENV{DEZE_BINARY})
  set(LIVE_TESTED_TOOL "$ENV{DEZE_BINARY}")
else()
  set(LIVE_TESTED_TOOL "${LIVE_TOOL}")
endif()
if(EXISTS "${LIVE_CASES_FILE}" AND NOT "${LIVE_SUITE}" IS_NEWER_THAN "${LIVE_CASES_FILE}")
  return()
endif()
set(command "")
foreach(word IN LISTS LIVE_EMULATOR ITEMS "${LIVE_SUITE}")
  string(APPEND command " [==[${word}]==]")
endforeach()
# A build of some targets only has no suite to ask: one test stands for the
# cases, and fails as they would, until the suite is built.
if(NOT EXISTS "${LIVE_SUITE}")
  file(WRITE "${LIVE_CASES_FILE}"
    "add_test([==[live.cases]==]${command} --list)\n"
    "set_tests_properties([==[live.cases]==] PROPERTIES LABELS live)\n")
  return()
endif()
execute_process(
  COMMAND ${LIVE_EMULATOR} "${LIVE_SUITE}" --list
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120
)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the live cases: ${LIVE_SUITE} --list ended with ${status}\n${errors}")
endif()

string(REPLACE "\r" "" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(tests "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # A case's name is an identifier, so it needs no quoting here.
  if(NOT line MATCHES "^([A-Za-z0-9_]+): test$")
    message(FATAL_ERROR "cannot list the live cases: unexpected line from --list: ${line}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(APPEND tests
    "add_test([==[live.${name}]==]${command} --exact ${name})\n"
    "set_tests_properties([==[live.${name}]==] PROPERTIES LABELS live"
    " ENVIRONMENT \"DEZE_BINARY=\${LIVE_TESTED_TOOL}\")\n")
endforeach()
if(tests STREQUAL "")
  message(FATAL_ERROR "cannot list the live cases: ${LIVE_SUITE} --list named none")
endif()
file(WRITE "${LIVE_CASES_FILE}" "${tests}")
