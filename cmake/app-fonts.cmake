# The fonts the app's design needs, built into its resources from the system's font packages
# (scripts/install-deps installs them with every target that builds the app). A missing one fails the
# configure step: without it the app would quietly draw in a fallback face, and the icons as bare words.
#   vorn_app_fonts(<out-var>)  sets <out-var> to the font files, or stops with the missing ones and packages.
# Run as a script (cmake -DVORN_FONT_ROOT=<folder> -P app-fonts.cmake) it only checks.
set(VORN_FONT_ROOT /usr/share/fonts CACHE PATH "Where the font packages install their files")
# Each entry: package|file below the font root.
set(VORN_APP_FONTS
  "fonts-inter|opentype/inter/Inter-Regular.otf"
  "fonts-inter|opentype/inter/Inter-Medium.otf"
  "fonts-inter|opentype/inter/Inter-SemiBold.otf"
  "fonts-inter|opentype/inter/Inter-Bold.otf"
  "fonts-material-design-icons-iconfont|truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")

function(vorn_app_fonts out)
  set(files)
  set(missing)
  set(packages)
  foreach(entry IN LISTS VORN_APP_FONTS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 package)
    list(GET parts 1 file)
    if(EXISTS ${VORN_FONT_ROOT}/${file})
      list(APPEND files ${VORN_FONT_ROOT}/${file})
    else()
      string(APPEND missing "\n  ${VORN_FONT_ROOT}/${file} (package ${package})")
      list(APPEND packages ${package})
    endif()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES packages)
    list(JOIN packages " " packages)
    message(FATAL_ERROR "The app's fonts are missing:${missing}\n"
                        "Install them with: apt-get install ${packages} (or scripts/install-deps app).")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vorn_app_fonts(found)
  message(STATUS "app fonts: ${found}")
endif()
