# Run by CPack on the Debian package's staged tree before it is packed: what Debian's policy asks
# of a game beyond the GNUInstallDirs layout that `cmake --install` gives.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# A game's binary lives in /usr/games. From there, as from /usr/bin, the data folder is at
# ../share/plenor-block-puzzle, so only a binary one level under the prefix moves.
set(bin "${usr}/${CPACK_PLENOR_BINDIR}/plenor")
if(NOT CPACK_PLENOR_BINDIR STREQUAL CPACK_PLENOR_DEB_BINDIR)
  file(MAKE_DIRECTORY "${usr}/${CPACK_PLENOR_DEB_BINDIR}")
  file(RENAME "${bin}" "${usr}/${CPACK_PLENOR_DEB_BINDIR}/plenor")
  file(GLOB left "${usr}/${CPACK_PLENOR_BINDIR}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${usr}/${CPACK_PLENOR_BINDIR}")
  endif()
  set(bin "${usr}/${CPACK_PLENOR_DEB_BINDIR}/plenor")
endif()

# The sections dh_strip drops too, which CPack's plain strip leaves.
execute_process(COMMAND "${CPACK_PLENOR_STRIP}" --remove-section=.comment --remove-section=.note
  "${bin}" RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "cannot strip ${bin}")
endif()

# Why lintian's remarks on what is meant so stand.
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_PLENOR_LINTIAN_OVERRIDES}"
  "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
