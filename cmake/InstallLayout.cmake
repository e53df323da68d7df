# Where an installed copy keeps its files, relative to the install prefix
# (cmake --install --prefix P, or /usr in the Debian packages). GNUInstallDirs
# gives the library directory: lib, or the multiarch lib/<triplet> with the
# prefix /usr on Debian. Programs and
# libraries find one another through RPATHs relative to themselves ($ORIGIN),
# so an installed tree still works when it is moved or copied elsewhere.
include(GNUInstallDirs)

# The UI runtime and the message popup are the programs' own, not a public
# interface: they stay out of the loader's search path.
set(KORVATEP_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/korvatep)
set(KORVATEP_PANEL_DIR ${CMAKE_INSTALL_DATADIR}/korvatep/panels)
set(KORVATEP_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/korvatep)
set(KORVATEP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvatep)
set(KORVATEP_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(KORVATEP_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvatep)
set(KORVATEP_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(KORVATEP_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Python code is the same on every architecture: where Debian's python3 looks.
set(KORVATEP_PYTHON_DIR lib/python3/dist-packages)

# korvatep_relative_path(VAR FROM TO): TO seen from FROM, both under the prefix.
function(korvatep_relative_path variable from to)
  file(RELATIVE_PATH relative /${from} /${to})
  string(REGEX REPLACE "/\\.?$" "" relative "${relative}")
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(${variable} ${relative} PARENT_SCOPE)
endfunction()

korvatep_relative_path(KORVATEP_BIN_TO_PANELS ${CMAKE_INSTALL_BINDIR} ${KORVATEP_PANEL_DIR})
korvatep_relative_path(bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
korvatep_relative_path(bin_to_private ${CMAKE_INSTALL_BINDIR} ${KORVATEP_PRIVATE_LIBDIR})
korvatep_relative_path(lib_to_private ${CMAKE_INSTALL_LIBDIR} ${KORVATEP_PRIVATE_LIBDIR})

# Installed RPATHs, by where the binary lands. The build tree keeps its own
# (CMAKE_BUILD_RPATH), replaced on install.
set(KORVATEP_PROGRAM_RPATH "$ORIGIN/${bin_to_lib};$ORIGIN/${bin_to_private}")
set(KORVATEP_LIBRARY_RPATH "$ORIGIN;$ORIGIN/${lib_to_private}")
set(KORVATEP_PRIVATE_RPATH "$ORIGIN")

# Where systemd unit templates are installed, relative to the prefix.
set(KORVATEP_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd unit templates are installed, relative to the prefix")

# korvatep_install_service(TARGET TEMPLATE): installs TARGET's program and
# its systemd unit template TEMPLATE (NAME@.service.in), in which
# @KORVATEP_PROGRAM@ becomes the installed program's absolute path, known
# only when installing (cpack installs under its own prefix).
function(korvatep_install_service target template)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${KORVATEP_PROGRAM_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  get_filename_component(unit_name ${template} NAME_WLE)
  set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/installed/${unit_name})
  install(CODE "
    set(KORVATEP_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${unit_file}\" @ONLY)
  ")
  install(FILES ${unit_file} DESTINATION ${KORVATEP_SYSTEMD_UNIT_DIR})
endfunction()
