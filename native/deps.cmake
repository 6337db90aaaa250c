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
