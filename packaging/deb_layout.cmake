# Run by CPack on the Debian package's staged tree before it is packed: what Debian's policy asks
# of a game beyond the GNUInstallDirs layout that `cmake --install` gives.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# A game's binaries live in /usr/games (the notifier beside the game, where it looks for it).
# From there, as from /usr/bin, the data folder is at ../share/plenor-block-puzzle, so only a
# binary one level under the prefix moves.
set(programs plenor plenor-notify)
set(from "${usr}/${CPACK_PLENOR_BINDIR}")
set(to "${usr}/${CPACK_PLENOR_DEB_BINDIR}")
if(NOT CPACK_PLENOR_BINDIR STREQUAL CPACK_PLENOR_DEB_BINDIR)
  file(MAKE_DIRECTORY "${to}")
  foreach(program ${programs})
    file(RENAME "${from}/${program}" "${to}/${program}")
  endforeach()
  file(GLOB left "${from}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${from}")
  endif()
endif()

# The sections dh_strip drops too, which CPack's plain strip leaves.
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_PLENOR_STRIP}" --remove-section=.comment
    --remove-section=.note "${to}/${program}" RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "cannot strip ${to}/${program}")
  endif()
endforeach()

# Why lintian's remarks on what is meant so stand.
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_PLENOR_LINTIAN_OVERRIDES}"
  "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
