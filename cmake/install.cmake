# What `cmake --install` puts under the prefix, by GNUInstallDirs, and the Debian package CPack
# makes of the same (scripts/package). cmake/data.cmake makes the files.

# Installing and packaging take what is built: neither builds the whole tree (tests, benchmarks)
# first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The notifier beside the game, where the game looks for it.
install(TARGETS plenor plenor-notify RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${PLENOR_DATA_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/plenor-block-puzzle")
install(FILES "${PLENOR_DESKTOP_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PLENOR_METAINFO_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size ${PLENOR_ICON_SIZES})
  install(FILES "${PLENOR_HICOLOR}/${size}x${size}/apps/${PLENOR_APP_ID}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${PLENOR_HICOLOR}/scalable/apps/${PLENOR_APP_ID}.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${PLENOR_MAN_PAGE}.gz" "${PLENOR_NOTIFY_MAN_PAGE}.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")

# `cmake --build BUILD --target uninstall` takes back the last `cmake --install` of this tree,
# the folders it made included.
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt"
    "-DBINDIR=${CMAKE_INSTALL_BINDIR}" "-DDATADIR=${CMAKE_INSTALL_DATADIR}"
    "-DMANDIR=${CMAKE_INSTALL_MANDIR}"
    -P "${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake"
  VERBATIM)

configure_file(packaging/copyright.in "${PLENOR_SHARE_DIR}/doc/copyright" @ONLY)
install(FILES LICENSE THIRD-PARTY-NOTICES "${PLENOR_SHARE_DIR}/doc/copyright" "${PLENOR_CHANGELOG}"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY "${PLENOR_DOC_DIR}/" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The changelog's newest entry is the release being built.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^plenor-block-puzzle \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\": its newest entry "
    "must be version ${PROJECT_VERSION}, the project's")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plenor-block-puzzle)
set(CPACK_PACKAGE_VENDOR "Plenor Games")
set(CPACK_PACKAGE_CONTACT "Plenor Games <games@plenor.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PLENOR_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "10 x 10 block puzzle: fill rows and columns to clear them")
# Lines as the package's control file shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Three pieces wait in a tray under a 10 x 10 board; drag them onto free cells."
  "Every full row and column clears and scores, more for several lines at once."
  "When no offered piece fits anywhere, the game ends. A first-run tutorial"
  "teaches the moves, a game in progress is saved after every drop, and the"
  "game plays by mouse, touch or keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries come from dpkg-shlibdeps; libnotify is loaded with dlopen when the first
# reminder shows, libcurl at the first web request, and SDL2_image, SDL2_ttf and SDL2_mixer after the first frame (at least the
# versions with the entry points used), so no tool can see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS TRUE)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnotify4, libcurl4 (>= 7.85.0), \
libsdl2-image-2.0-0 (>= 2.6.0), libsdl2-ttf-2.0-0 (>= 2.20.0), libsdl2-mixer-2.0-0 (>= 2.6.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Debian's layout for a game (/usr/games), dh_strip's stripping and lintian's overrides.
if(CMAKE_INSTALL_BINDIR STREQUAL "bin")
  set(PLENOR_DEB_BINDIR games)
else()
  set(PLENOR_DEB_BINDIR "${CMAKE_INSTALL_BINDIR}")
endif()
set(CPACK_PLENOR_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_PLENOR_DEB_BINDIR "${PLENOR_DEB_BINDIR}")
set(CPACK_PLENOR_STRIP "${CMAKE_STRIP}")
set(CPACK_PLENOR_LINTIAN_OVERRIDES "${CMAKE_SOURCE_DIR}/packaging/lintian-overrides")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/packaging/deb_layout.cmake")
include(CPack)
