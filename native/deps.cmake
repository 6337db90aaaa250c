# ICU (common library only): full lower-casing and White_Space for name handling in the analyses.
# The Windows build loads the system's icu.dll at run time instead (see unicode_text.cpp).
if(NOT WIN32)
  find_package(ICU 70 REQUIRED COMPONENTS uc)
  target_link_libraries(vorn_core PUBLIC ICU::uc)
endif()

# Windows system libraries behind the os/windows layer (processor and process tables, random source).
if(WIN32)
  target_link_libraries(vorn_core PUBLIC ntdll bcrypt advapi32)
endif()

# SQLite 3 for the history database: the system library on Linux. A cross-build that compiles SQLite itself
# defines SQLite::SQLite3 before this point and is used as it is.
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
target_link_libraries(vorn_core PUBLIC SQLite::SQLite3)
if(TARGET vorn_sqlite3)
  vorn_third_party(SQLite)  # compiled in; elsewhere the system's library
endif()
# The battery reader of the Windows build lists battery devices through SetupDi.
if(WIN32)
  target_link_libraries(vorn_core PUBLIC setupapi)
endif()

# BLAKE3: the official C implementation from the folder c/ that librust-blake3-dev installs, built as a
# static library with its runtime dispatch over portable, SSE2, SSE4.1, AVX2 and AVX-512 code. On x86-64
# the upstream assembly is used (the Unix or the Windows GNU flavour), which avoids the stack-alignment
# trouble of AVX intrinsics under mingw-w64.
file(GLOB VORN_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT VORN_BLAKE3_DIRS)
list(POP_BACK VORN_BLAKE3_DIRS VORN_BLAKE3_DIR)
if(NOT VORN_BLAKE3_DIR OR NOT EXISTS ${VORN_BLAKE3_DIR}/blake3.h)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/install-deps)")
endif()
set(VORN_BLAKE3_SOURCES ${VORN_BLAKE3_DIR}/blake3.c ${VORN_BLAKE3_DIR}/blake3_dispatch.c
  ${VORN_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  enable_language(ASM)
  if(WIN32)
    set(VORN_BLAKE3_FLAVOUR windows_gnu)
  else()
    set(VORN_BLAKE3_FLAVOUR unix)
  endif()
  foreach(isa sse2 sse41 avx2 avx512)
    list(APPEND VORN_BLAKE3_SOURCES ${VORN_BLAKE3_DIR}/blake3_${isa}_x86-64_${VORN_BLAKE3_FLAVOUR}.S)
  endforeach()
  set(VORN_BLAKE3_DEFS "")
else()
  set(VORN_BLAKE3_DEFS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(vorn_blake3 STATIC ${VORN_BLAKE3_SOURCES})
target_include_directories(vorn_blake3 SYSTEM PUBLIC ${VORN_BLAKE3_DIR})
target_compile_definitions(vorn_blake3 PRIVATE ${VORN_BLAKE3_DEFS})
set_target_properties(vorn_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_link_libraries(vorn_core PUBLIC vorn_blake3)
vorn_third_party(BLAKE3)
