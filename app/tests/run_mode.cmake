# Runs the program in one of its test modes with a fresh data folder, from a working folder that holds none
# of its files, and checks its standard output and
# exit code (the output's line breaks are matched as "#"). PROGRAM, EXPECT_CODE, EXPECT_REGEX, WORK, LIMIT (seconds)
# and EXTRA_ENV (a ;-list of NAME=VALUE) are given.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/home ${WORK}/runtime ${WORK}/scan/a/b)
file(WRITE ${WORK}/scan/a/b/three.txt "three\n")
file(WRITE ${WORK}/scan/a/one.txt "one\n")
file(WRITE ${WORK}/scan/two.txt "two two\n")
file(CHMOD ${WORK}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software TZ=UTC LANG=C.UTF-8
    HOME=${WORK}/home XDG_RUNTIME_DIR=${WORK}/runtime)
# NO_DATA_DIR leaves VORN_DATA_DIR unset (and APPDATA and XDG_DATA_HOME too), so the default data folder
# would lie under the fixture home.
if(NOT NO_DATA_DIR)
  list(APPEND env VORN_DATA_DIR=${WORK}/data)
endif()
string(REPLACE "|" ";" EXTRA_ENV "${EXTRA_ENV}")
foreach(pair IN LISTS EXTRA_ENV)
  list(APPEND env ${pair})
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=VORN_NATIVE_LIB --unset=VORN_SMOKE_TEST --unset=VORN_ALPHA_CHECK
          --unset=VORN_SCREENSHOT_DIR --unset=VORN_DATA_DIR --unset=APPDATA --unset=XDG_DATA_HOME ${env} ${PROGRAM}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT ${LIMIT})
message("exit code: ${code}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT "${code}" STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "expected exit code ${EXPECT_CODE}, got ${code}")
endif()
string(REPLACE "\n" "#" lines "${out}")
if(NOT lines MATCHES "${EXPECT_REGEX}")
  message(FATAL_ERROR "standard output does not match ${EXPECT_REGEX}")
endif()
# EXPECT_ABSENT: a path under WORK that the run must not have made.
if(EXPECT_ABSENT AND EXISTS ${WORK}/${EXPECT_ABSENT})
  message(FATAL_ERROR "the run made ${WORK}/${EXPECT_ABSENT}")
endif()
# SHOTS: the screenshot folder under WORK; every shot is a PNG at twice the manifest's logical width.
if(SHOTS)
  file(READ ${WORK}/${SHOTS}/manifest.json manifest)
  string(JSON logical_width GET "${manifest}" logical_size 0)
  string(JSON shot_count LENGTH "${manifest}" shots)
  math(EXPR last "${shot_count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${manifest}" shots ${i})
    file(READ ${WORK}/${SHOTS}/${name}.png header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR want "${logical_width} * 2")
    if(NOT width EQUAL want)
      message(FATAL_ERROR "${name}.png is ${width} px wide, not ${want}")
    endif()
  endforeach()
  message("${shot_count} shots at twice the logical width ${logical_width}")
endif()
file(REMOVE_RECURSE ${WORK})
