# ICU (common library only): full lower-casing and White_Space for name handling in the analyses.
# The Windows build loads the system's icu.dll at run time instead (see unicode_text.cpp).
if(NOT WIN32)
  find_package(ICU 70 REQUIRED COMPONENTS uc)
  target_link_libraries(vorn_core PUBLIC ICU::uc)
endif()

# Windows system libraries behind the os/windows layer (processor and process tables, random source).
if(WIN32)
  target_link_libraries(vorn_core PUBLIC ntdll bcrypt)
endif()

# SQLite 3 for the history database: the system library on Linux. A cross-build that compiles SQLite itself
# defines SQLite::SQLite3 before this point and is used as it is.
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
target_link_libraries(vorn_core PUBLIC SQLite::SQLite3)
# The battery reader of the Windows build lists battery devices through SetupDi.
if(WIN32)
  target_link_libraries(vorn_core PUBLIC setupapi)
endif()
