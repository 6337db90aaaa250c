# The design system: theme, tokens, formatters, shared components and painted charts, part of the Vorn QML
# module (import Vorn). Included from app/CMakeLists.txt after the module is made.
file(GLOB VORN_DESIGN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(FILTER VORN_DESIGN_SOURCES EXCLUDE REGEX "gallery_main\\.cpp$")
target_sources(vorn_app PRIVATE ${VORN_DESIGN_SOURCES})
# The generated QML type registration names the headers of QML_ELEMENT types by file name.
target_include_directories(vorn_app PRIVATE ${CMAKE_CURRENT_LIST_DIR})
file(GLOB VORN_DESIGN_QML RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.qml)
qt_target_qml_sources(vorn_app QML_FILES ${VORN_DESIGN_QML})

# The gallery's photographer (see README: make gallery).
add_executable(vorn_gallery ${CMAKE_CURRENT_LIST_DIR}/gallery_main.cpp)
target_link_libraries(vorn_gallery PRIVATE vorn_app_visible Qt6::Quick)
target_include_directories(vorn_gallery PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The app's fonts, built into its resources from the system's font packages; the configure step fails when one
# is missing (cmake/app-fonts.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/app-fonts.cmake)
vorn_app_fonts(VORN_FONT_SOURCES)
vorn_third_party(Inter)
vorn_third_party(Material-Icons)
# Each is built in under a family name of the app's own (cmake/rename-font.py), so that a system with the same
# family installed never draws the app's texts from its copy: the installed files would be read and unpacked
# besides the app's own (a WOFF2 icon font is unpacked at each start), and they may differ in version.
find_program(VORN_PYTHON NAMES python3 REQUIRED)
set(VORN_FONT_FILES)
foreach(font IN LISTS VORN_FONT_SOURCES)
  get_filename_component(font_name ${font} NAME)
  if(font_name MATCHES "^MaterialIcons")
    set(family "Material Icons")
  else()
    set(family "Inter")
  endif()
  set(built ${CMAKE_CURRENT_BINARY_DIR}/fonts/${font_name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fonts)
  execute_process(COMMAND ${VORN_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/rename-font.py ${font} ${built} ${family}
                          "Vorn ${family}"
                  RESULT_VARIABLE renamed ERROR_VARIABLE rename_error)
  if(NOT renamed EQUAL 0)
    message(FATAL_ERROR "The app's font ${font} could not be built in: ${rename_error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${font} ${PROJECT_SOURCE_DIR}/cmake/rename-font.py)
  list(APPEND VORN_FONT_FILES ${built})
endforeach()
if(VORN_FONT_FILES)
  # Uncompressed: the font database then reads them in place rather than from an unpacked copy on the heap.
  qt_add_resources(vorn_app vorn_fonts PREFIX /Vorn/fonts BASE ${CMAKE_CURRENT_BINARY_DIR}/fonts FILES ${VORN_FONT_FILES}
                   OPTIONS -no-compress)
endif()

# Qt Quick Test cases of the components (app/tests/quick/tst_*.qml).
if(VORN_BUILD_TESTS AND NOT VORN_WINDOWS_CROSS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest)
  set(VORN_QUICK_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/quick)
  add_executable(vorn_design_quick_tests ${VORN_QUICK_TEST_DIR}/quick_main.cpp)
  set_target_properties(vorn_design_quick_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(vorn_design_quick_tests PRIVATE vorn_app_visible Qt6::Quick Qt6::QuickTest)
  target_include_directories(vorn_design_quick_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME design_quick_tests COMMAND vorn_design_quick_tests -input ${VORN_QUICK_TEST_DIR})
  set_tests_properties(design_quick_tests PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;TZ=UTC;LANG=C.UTF-8")
endif()
