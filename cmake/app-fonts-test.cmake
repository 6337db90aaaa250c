# The font check against fixture font folders: all fonts present passes; a missing icon font fails and names
# its file and package, and only its package.
#   cmake -DWORK=<empty folder> -P app-fonts-test.cmake
set(check ${CMAKE_CURRENT_LIST_DIR}/app-fonts.cmake)
file(REMOVE_RECURSE ${WORK})
foreach(f IN ITEMS Regular Medium SemiBold Bold)
  file(WRITE ${WORK}/fonts/opentype/inter/Inter-${f}.otf "fixture")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DVORN_FONT_ROOT=${WORK}/fonts -P ${check}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed without the icon font:\n${out}${err}")
endif()
foreach(want IN ITEMS "MaterialIcons-Regular.ttf (package fonts-material-design-icons-iconfont)"
                      "apt-get install fonts-material-design-icons-iconfont ")
  string(FIND "${err}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the failure does not say \"${want}\":\n${err}")
  endif()
endforeach()
string(FIND "${err}" "fonts-inter" at)
if(at GREATER_EQUAL 0)
  message(FATAL_ERROR "the failure names a package that is installed:\n${err}")
endif()

file(WRITE ${WORK}/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf "fixture")
execute_process(COMMAND ${CMAKE_COMMAND} -DVORN_FONT_ROOT=${WORK}/fonts -P ${check}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check failed with every font present:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
