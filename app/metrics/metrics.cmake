# The opt-in usage counters, their sender and their card, part of the Vorn QML module.
file(GLOB VORN_METRICS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
target_sources(vorn_app PRIVATE ${VORN_METRICS_SOURCES})
# The generated QML type registration names the headers of QML_ELEMENT types by file name.
target_include_directories(vorn_app PRIVATE ${CMAKE_CURRENT_LIST_DIR})
file(GLOB VORN_METRICS_QML RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.qml)
qt_target_qml_sources(vorn_app QML_FILES ${VORN_METRICS_QML})
