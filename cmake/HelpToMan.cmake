# Writes the manual page PAGE of PROGRAM with help2man, from the program's
# --help and --version. A program whose --help lists subcommands (CLI11's
# "SUBCOMMANDS:" section) gets each subcommand's own --help on its page.
#   cmake -DPROGRAM=path -DHELP2MAN=path -DDESCRIPTION=text -DPAGE=path -P HelpToMan.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)  # a sanitizer build's programs print their help too

function(help_of variable)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE status
                  ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${status}): ${errors}")
  endif()
  set(${variable} "${help}" PARENT_SCOPE)
endfunction()

# Text as roff shows it verbatim: backslashes escaped, no line read as a request.
function(roff_verbatim variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

help_of(help)
set(subcommands "")
if(help MATCHES "\n[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(.*)")
  string(REGEX REPLACE "\n\n.*" "" listed "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(line IN LISTS listed)
    if(line MATCHES "^  ([a-z][-a-z0-9]*)( |$)")
      list(APPEND subcommands ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

get_filename_component(name ${PROGRAM} NAME)
get_filename_component(directory ${PAGE} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
set(include "${PAGE}.include")
set(include_option "")
if(subcommands)
  set(include_option --include=${include})
  file(WRITE ${include} "[SUBCOMMANDS]\nEach subcommand takes the options above and its own:\n")
  foreach(subcommand IN LISTS subcommands)
    help_of(sub_help ${subcommand})
    roff_verbatim(sub_help "${sub_help}")
    file(APPEND ${include} ".SS \"${name} ${subcommand}\"\n.nf\n${sub_help}.fi\n")
  endforeach()
endif()

execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --name=${DESCRIPTION} ${include_option}
                        --output=${PAGE} ${PROGRAM}
                RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 120)
file(REMOVE ${include})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM} failed (${status}): ${errors}")
endif()
