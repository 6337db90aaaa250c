# The code and data that the start reads, placed together. The kernel maps a library's pages in runs of 64 KB
# around each page first read, so start code spread over a library made most of its code resident at each
# start. Here each function and each constant is built in a section of its own, and a linker script puts the
# sections a list names (cmake/start-order/<name>.txt, made by scripts/start-order from a profile of the
# start: the functions that ran, with their own constants, and the compiled QML files the start loads) ahead
# of the rest of their kind.
# A section the list names and the build lacks is skipped; one the list lacks keeps its usual place.
# Linux with a linker that takes an INSERT script (GNU ld, lld); other builds keep their usual layout.
#   vorn_order_start_code(<linked target> <list name> <targets whose objects it links>...)
include(CheckLinkerFlag)
set(VORN_START_ORDER_DIR ${CMAKE_CURRENT_LIST_DIR}/start-order)

if(NOT WIN32 AND NOT DEFINED VORN_LINKER_ORDERS_START_CODE)
  set(probe ${CMAKE_BINARY_DIR}/start-order-probe.ld)
  file(WRITE ${probe} "SECTIONS { .rodata.start : { *(.rodata.vorn_start_probe) } } INSERT BEFORE .rodata;\n")
  check_linker_flag(CXX "-Wl,-T,${probe}" VORN_LINKER_ORDERS_START_CODE)
endif()

function(vorn_order_start_code linked name)
  # Only the builds that run as the app: the checking builds' code differs too much for one list.
  if(WIN32 OR NOT VORN_LINKER_ORDERS_START_CODE OR VORN_SANITIZE OR VORN_CHECK_ODR OR VORN_BUILD_FUZZ)
    return()
  endif()
  foreach(objects IN LISTS ARGN)
    target_compile_options(${objects} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  set(list ${VORN_START_ORDER_DIR}/${name}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  set(text "/* Made from ${list}: what the start reads, ahead of the rest. */\n")
  file(STRINGS ${list} code REGEX "^\\.text\\.[A-Za-z0-9_.$]+$")
  file(STRINGS ${list} data REGEX "^\\.rodata\\.[A-Za-z0-9_.$]+$")
  # A function's own constants (its strings, its jump tables) are read with it.
  foreach(section IN LISTS code)
    string(REGEX REPLACE "^\\.text\\." ".rodata." own ${section})
    list(APPEND data "${own} ${own}.*")
  endforeach()
  foreach(kind IN ITEMS text rodata)
    set(sections ${code})
    set(where BEFORE)
    if(kind STREQUAL "rodata")
      set(sections ${data})
      set(where AFTER)  # after, so that it stays in the read-only segment rather than the code's
    endif()
    if(sections)
      list(JOIN sections ")\n    *(" sections)
      string(APPEND text "SECTIONS\n{\n  .${kind}.start :\n  {\n    *(${sections})\n  }\n}\nINSERT ${where} .${kind};\n")
    endif()
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/start-order-${name}.ld)
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT "${text}")
  target_link_options(${linked} PRIVATE -Wl,-T,${script})
  set_property(TARGET ${linked} APPEND PROPERTY LINK_DEPENDS ${script})
  if(VORN_BUILD_TESTS)
    add_test(NAME start_order_${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-start-order $<TARGET_FILE:${linked}> ${list})
  endif()
endfunction()
