# The font renamer's refusals, against fixtures: a file that is not a font, and a font that does not name the
# family to replace; each fails with its reason and writes nothing. A real font renamed is read back by the app
# tests (AppFonts.*), which compare its tables with the installed file's.
#   cmake -DPYTHON=<python3> -DFONT=<an installed font of the family Inter> -DWORK=<empty folder> -P rename-font-test.cmake
set(rename ${CMAKE_CURRENT_LIST_DIR}/rename-font.py)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/not-a-font.otf "fixture")
set(cases
  "${WORK}/not-a-font.otf|Inter|not a single TrueType or OpenType font"
  "${FONT}|Roboto|no name record names 'Roboto'")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 in)
  list(GET parts 1 old)
  list(GET parts 2 want)
  execute_process(COMMAND ${PYTHON} ${rename} ${in} ${WORK}/out.otf ${old} "Vorn ${old}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "renaming ${old} in ${in} gave ${rc}, not 1:\n${err}")
  endif()
  string(FIND "${err}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "renaming ${old} in ${in} does not say \"${want}\":\n${err}")
  endif()
  if(EXISTS ${WORK}/out.otf)
    message(FATAL_ERROR "renaming ${old} in ${in} failed but wrote ${WORK}/out.otf")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${rename} ${FONT} ${WORK}/out.otf Inter "Vorn Inter" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/out.otf)
  message(FATAL_ERROR "renaming Inter in ${FONT} failed (${rc}):\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
