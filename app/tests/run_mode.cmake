# Runs the program in one of its test modes with a fresh data folder, from a working folder that holds none
# of its files, and checks its standard output and
# exit code (the output's line breaks are matched as "#"). PROGRAM, EXPECT_CODE, EXPECT_REGEX, WORK and EXTRA_ENV (a ;-list of NAME=VALUE) are given.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/home ${WORK}/runtime)
file(CHMOD ${WORK}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software TZ=UTC LANG=C.UTF-8
    VORN_DATA_DIR=${WORK}/data HOME=${WORK}/home XDG_RUNTIME_DIR=${WORK}/runtime)
string(REPLACE "|" ";" EXTRA_ENV "${EXTRA_ENV}")
foreach(pair IN LISTS EXTRA_ENV)
  list(APPEND env ${pair})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=VORN_NATIVE_LIB --unset=VORN_SMOKE_TEST --unset=VORN_ALPHA_CHECK
          --unset=VORN_SCREENSHOT_DIR ${env} ${PROGRAM}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 100)
message("exit code: ${code}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT "${code}" STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "expected exit code ${EXPECT_CODE}, got ${code}")
endif()
string(REPLACE "\n" "#" lines "${out}")
if(NOT lines MATCHES "${EXPECT_REGEX}")
  message(FATAL_ERROR "standard output does not match ${EXPECT_REGEX}")
endif()
file(REMOVE_RECURSE ${WORK})
