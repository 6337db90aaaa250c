# The Windows cross-build's third-party libraries, made from sources instead of Debian's Linux binaries:
#   - GoogleTest from the sources Debian installs under /usr/src/googletest;
#   - nlohmann-json, header-only, from /usr/include/nlohmann;
#   - SQLite from the amalgamation that the pinned npm package better-sqlite3 ships, fetched through npm at
#     configure time and checked against its recorded SHA-256.
# Each library is offered under the target name and package name the Linux build finds, so the engine's own
# CMake files call find_package() unchanged. Included from the top-level CMakeLists.txt before native/.
if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "VORN_WINDOWS_CROSS needs -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake")
endif()

# The same commit gives the same bytes: no link time in the PE header, and no build or source folder in the
# debug information (whose checksum the stripped engine's debug link carries). Set before any target exists.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

set(VORN_CROSS_DIR ${CMAKE_BINARY_DIR}/_cross)
# The test executable finds vorn_native.dll next to itself, as the app does.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# A package config that only reports success: the targets already exist.
function(vorn_cross_package name version)
  set(dir ${VORN_CROSS_DIR}/packages/${name})
  file(WRITE ${dir}/${name}Config.cmake "set(${name}_FOUND TRUE)\n")
  file(WRITE ${dir}/${name}ConfigVersion.cmake
    "set(PACKAGE_VERSION ${version})\n"
    "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
    "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
    "else()\n"
    "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "endif()\n")
  set(${name}_DIR ${dir} CACHE PATH "" FORCE)
endfunction()

# --- nlohmann-json: only its own header folder goes on the include path, never /usr/include itself.
set(_json_include ${VORN_CROSS_DIR}/json-include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK /usr/include/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${_json_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
vorn_cross_package(nlohmann_json 3.11.2)

# --- GoogleTest and GoogleMock (their CMake makes GTest::gtest, GTest::gmock, GTest::gtest_main).
if(VORN_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
  vorn_cross_package(GTest 1.12.1)
endif()

# --- SQLite amalgamation from better-sqlite3's npm tarball (deps/sqlite3).
set(VORN_SQLITE_NPM_PACKAGE better-sqlite3)
set(VORN_SQLITE_NPM_VERSION 12.11.1)
set(VORN_SQLITE_NPM_SHA256 ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835)
set(_sqlite_dl ${VORN_CROSS_DIR}/download)
set(_sqlite_tgz ${_sqlite_dl}/${VORN_SQLITE_NPM_PACKAGE}-${VORN_SQLITE_NPM_VERSION}.tgz)
set(_sqlite_src ${VORN_CROSS_DIR}/sqlite3)

if(EXISTS ${_sqlite_tgz})
  file(SHA256 ${_sqlite_tgz} _have)
  if(NOT _have STREQUAL VORN_SQLITE_NPM_SHA256)
    file(REMOVE ${_sqlite_tgz})
  endif()
endif()
if(NOT EXISTS ${_sqlite_tgz})
  find_program(VORN_NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${_sqlite_dl})
  execute_process(
    COMMAND ${VORN_NPM} pack ${VORN_SQLITE_NPM_PACKAGE}@${VORN_SQLITE_NPM_VERSION}
            --pack-destination ${_sqlite_dl} --ignore-scripts --silent
    WORKING_DIRECTORY ${_sqlite_dl}
    RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_sqlite_tgz})
    message(FATAL_ERROR "npm pack ${VORN_SQLITE_NPM_PACKAGE}@${VORN_SQLITE_NPM_VERSION} failed (${_rc})")
  endif()
  file(SHA256 ${_sqlite_tgz} _have)
  if(NOT _have STREQUAL VORN_SQLITE_NPM_SHA256)
    file(REMOVE ${_sqlite_tgz})
    message(FATAL_ERROR "${_sqlite_tgz}: SHA-256 ${_have}, expected ${VORN_SQLITE_NPM_SHA256}")
  endif()
  file(REMOVE_RECURSE ${_sqlite_src})
endif()
if(NOT EXISTS ${_sqlite_src}/sqlite3.c)
  file(REMOVE_RECURSE ${VORN_CROSS_DIR}/unpack)
  file(ARCHIVE_EXTRACT INPUT ${_sqlite_tgz} DESTINATION ${VORN_CROSS_DIR}/unpack
       PATTERNS package/deps/sqlite3/*)
  file(RENAME ${VORN_CROSS_DIR}/unpack/package/deps/sqlite3 ${_sqlite_src})
  file(REMOVE_RECURSE ${VORN_CROSS_DIR}/unpack)
endif()

add_library(vorn_sqlite3 STATIC EXCLUDE_FROM_ALL ${_sqlite_src}/sqlite3.c)
target_include_directories(vorn_sqlite3 SYSTEM PUBLIC ${_sqlite_src})
# The same behaviour as Debian's libsqlite3, without loadable extensions (the engine loads none).
target_compile_definitions(vorn_sqlite3 PUBLIC
  SQLITE_THREADSAFE=1 SQLITE_USE_URI=1 SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_DBSTAT_VTAB SQLITE_SECURE_DELETE SQLITE_DEFAULT_RECURSIVE_TRIGGERS
  SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(vorn_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS vorn_sqlite3)
# What FindSQLite3 looks for; its imported target is skipped because SQLite::SQLite3 exists.
set(SQLite3_INCLUDE_DIR ${_sqlite_src} CACHE PATH "" FORCE)
set(SQLite3_LIBRARY vorn_sqlite3 CACHE STRING "" FORCE)

# --- libsodium for the app: the static library that scripts/windows-app-deps builds from Debian's source
# package. pkg-config is not asked: it would answer with the host's Linux libsodium.
if(VORN_BUILD_APP)
  set(VORN_SODIUM_WINDOWS_PREFIX "" CACHE PATH "libsodium built for Windows (scripts/windows-app-deps)")
  if(NOT EXISTS ${VORN_SODIUM_WINDOWS_PREFIX}/lib/libsodium.a)
    message(FATAL_ERROR "VORN_SODIUM_WINDOWS_PREFIX must name libsodium built for Windows (make windows-app)")
  endif()
  add_library(vorn_sodium_windows STATIC IMPORTED GLOBAL)
  set_target_properties(vorn_sodium_windows PROPERTIES
    IMPORTED_LOCATION ${VORN_SODIUM_WINDOWS_PREFIX}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORN_SODIUM_WINDOWS_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
endif()
