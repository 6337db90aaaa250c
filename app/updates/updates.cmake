# The updater: versions and build settings, the signed feed, policy, settings, download, journal, reveal,
# controller and its screens, part of the Vorn QML module. Included from app/CMakeLists.txt.
# libsodium: the cross-build's own (cmake/windows-cross.cmake); pkg-config here (libsodium-dev); on Windows
# without pkg-config, vcpkg's CMake package.
if(TARGET vorn_sodium_windows)
  set(VORN_SODIUM vorn_sodium_windows)
  vorn_third_party(libsodium)  # linked statically into the app
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
  endif()
  if(TARGET PkgConfig::SODIUM)
    set(VORN_SODIUM PkgConfig::SODIUM)
  else()
    find_package(unofficial-sodium CONFIG REQUIRED)
    set(VORN_SODIUM unofficial-sodium::sodium)
  endif()
endif()

# The update service: its base address and the Ed25519 key that signs its feed. An empty address leaves the
# updater off ("not configured in this build"); a release build sets both.
set(VORN_UPDATE_BASE_URL "" CACHE STRING "https base address of the update service (no trailing /)")
set(VORN_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the update feed: 32 bytes in standard Base64")
if(VORN_UPDATE_BASE_URL)
  if(NOT VORN_UPDATE_BASE_URL MATCHES "^https://[^/]+" AND NOT VORN_UPDATE_BASE_URL MATCHES "^http://(127\\.0\\.0\\.1|localhost)([:/]|$)")
    message(FATAL_ERROR "VORN_UPDATE_BASE_URL must be an https address")
  endif()
  string(LENGTH "${VORN_UPDATE_PUBLIC_KEY}" vorn_key_length)
  if(NOT vorn_key_length EQUAL 44 OR NOT VORN_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "VORN_UPDATE_PUBLIC_KEY must be 32 bytes in standard Base64 (44 characters)")
  endif()
endif()

file(GLOB VORN_UPDATES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
target_sources(vorn_app PRIVATE ${VORN_UPDATES_SOURCES})
file(GLOB VORN_UPDATES_QML RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.qml)
qt_target_qml_sources(vorn_app QML_FILES ${VORN_UPDATES_QML})
target_link_libraries(vorn_app PRIVATE ${VORN_SODIUM})
target_compile_definitions(vorn_app PRIVATE
  VORN_UPDATE_BASE_URL="${VORN_UPDATE_BASE_URL}" VORN_UPDATE_PUBLIC_KEY="${VORN_UPDATE_PUBLIC_KEY}"
  VORN_UPDATE_VERSION="${PROJECT_VERSION}")
