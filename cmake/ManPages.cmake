# Manual pages made at build time by help2man of the programs' own --help and
# --version, so they never drift from the options. Adding a program's page is
# one line: korvatep_man_page(TARGET "what it is").
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no manual pages")
endif()

# korvatep_man_page(TARGET DESCRIPTION): the page PROGRAM.1 of TARGET's
# program, "PROGRAM - DESCRIPTION" in its NAME section, when TARGET is built.
function(korvatep_man_page target description)
  if(NOT HELP2MAN OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(program ${target} OUTPUT_NAME)
  if(NOT program)
    set(program ${target})
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DHELP2MAN=${HELP2MAN}
            -DDESCRIPTION=${description} -DPAGE=${page} -P ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    COMMENT "Manual page ${program}(1)" VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${KORVATEP_MAN1_DIR})
endfunction()
