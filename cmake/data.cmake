# The desktop game's data folder: our pictures, the synthesised sounds, the DejaVu fonts and the
# window's icon. The build tree holds it at share/plenor-block-puzzle beside the executables, as
# an installation holds it at DATADIR/plenor-block-puzzle beside BINDIR, so that the game finds it
# relative to itself in both and in a moved installation. Also the other files an installation
# puts under share/ (icons, desktop entry, metainfo, man page), made under the build's share/.

set(CMAKE_INSTALL_DOCDIR "share/doc/plenor-block-puzzle" CACHE PATH
  "Documentation (DATAROOTDIR/doc/plenor-block-puzzle)")
include(GNUInstallDirs)

set(PLENOR_DATA_IN_BUILD "share/plenor-block-puzzle")
# The documentation (README.md and docs/), where --help and the man page send the reader.
set(PLENOR_DOC_IN_BUILD "share/doc/plenor-block-puzzle")
set(PLENOR_DOC_DIR "${CMAKE_BINARY_DIR}/${PLENOR_DOC_IN_BUILD}")
file(RELATIVE_PATH PLENOR_DOC_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DOCDIR}")
string(REPLACE "-" "\\-" PLENOR_DOC_PATH "${CMAKE_INSTALL_FULL_DOCDIR}")
set(PLENOR_DATA_DIR "${CMAKE_BINARY_DIR}/${PLENOR_DATA_IN_BUILD}")
set(PLENOR_SHARE_DIR "${CMAKE_BINARY_DIR}/share")
file(RELATIVE_PATH PLENOR_DATA_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
  "${CMAKE_INSTALL_FULL_DATADIR}/plenor-block-puzzle")
set(STAMPS "${CMAKE_BINARY_DIR}/stamps")

# Pictures: the source's assets/ as it is. Each top folder is copied afresh so that a picture
# deleted from the source does not live on in the build's (and so the installed) data.
file(GLOB_RECURSE PLENOR_ASSET_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/*")
# The list itself is a dependency (rewritten only when it changes), so that a deleted picture
# copies the folder afresh too.
string(REPLACE ";" "\n" asset_list "${PLENOR_ASSET_FILES}")
file(CONFIGURE OUTPUT "${STAMPS}/pictures.list" CONTENT "${asset_list}\n" @ONLY)
file(GLOB asset_tops RELATIVE "${CMAKE_SOURCE_DIR}/assets" "${CMAKE_SOURCE_DIR}/assets/*")
set(stale "")
foreach(top ${asset_tops})
  list(APPEND stale "${PLENOR_DATA_DIR}/${top}")
endforeach()
add_custom_command(OUTPUT "${STAMPS}/pictures"
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stale}
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/assets" "${PLENOR_DATA_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${STAMPS}/pictures"
  DEPENDS ${PLENOR_ASSET_FILES} "${STAMPS}/pictures.list"
  COMMENT "Copying the pictures into the data folder")

# Sounds are synthesised at build time rather than stored as binaries.
add_executable(plenor_sfx tools/sfx_synth.cpp)
add_custom_command(OUTPUT "${STAMPS}/sounds"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${PLENOR_DATA_DIR}/Audios"
  COMMAND plenor_sfx "${PLENOR_DATA_DIR}/Audios"
  COMMAND ${CMAKE_COMMAND} -E touch "${STAMPS}/sounds"
  DEPENDS plenor_sfx
  COMMENT "Synthesising sound effects")

# The fonts the renderer draws with, whole, from Debian's fonts-dejavu-core.
set(font_hints "")
foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH})
  list(APPEND font_hints "${prefix}/share/fonts/truetype/dejavu")
endforeach()
find_path(PLENOR_FONT_DIR DejaVuSans-Bold.ttf HINTS ${font_hints} NO_DEFAULT_PATH
  DOC "Folder of DejaVuSans.ttf and DejaVuSans-Bold.ttf (fonts-dejavu-core)")
if(NOT PLENOR_FONT_DIR OR NOT EXISTS "${PLENOR_FONT_DIR}/DejaVuSans.ttf")
  message(FATAL_ERROR "no DejaVuSans.ttf and DejaVuSans-Bold.ttf: scripts/setup installs "
    "fonts-dejavu-core, or -DPLENOR_FONT_DIR= names their folder")
endif()
set(font_outputs "")
foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf)
  add_custom_command(OUTPUT "${PLENOR_DATA_DIR}/Fonts/${font}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PLENOR_FONT_DIR}/${font}" "${PLENOR_DATA_DIR}/Fonts/${font}"
    DEPENDS "${PLENOR_FONT_DIR}/${font}")
  list(APPEND font_outputs "${PLENOR_DATA_DIR}/Fonts/${font}")
endforeach()

# Icons from our own icon art: the window's in the data folder, the desktop's in hicolor.
add_executable(plenor_icon_raster tools/icon_raster.cpp)
target_link_libraries(plenor_icon_raster PRIVATE SDL2::SDL2 SDL2_image::SDL2_image)
set(PLENOR_ICON_SVG "${CMAKE_SOURCE_DIR}/web/icon.svg")
set(PLENOR_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(PLENOR_HICOLOR "${PLENOR_SHARE_DIR}/icons/hicolor")
add_custom_command(OUTPUT "${PLENOR_DATA_DIR}/icon.png"
  COMMAND plenor_icon_raster "${PLENOR_ICON_SVG}" 128 "${PLENOR_DATA_DIR}/icon.png"
  DEPENDS "${PLENOR_ICON_SVG}" plenor_icon_raster)
set(icon_outputs "${PLENOR_DATA_DIR}/icon.png")
foreach(size ${PLENOR_ICON_SIZES})
  set(png "${PLENOR_HICOLOR}/${size}x${size}/apps/${PLENOR_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PLENOR_HICOLOR}/${size}x${size}/apps"
    COMMAND plenor_icon_raster "${PLENOR_ICON_SVG}" ${size} "${png}"
    DEPENDS "${PLENOR_ICON_SVG}" plenor_icon_raster)
  list(APPEND icon_outputs "${png}")
endforeach()
set(svg "${PLENOR_HICOLOR}/scalable/apps/${PLENOR_APP_ID}.svg")
add_custom_command(OUTPUT "${svg}"
  COMMAND ${CMAKE_COMMAND} -E copy "${PLENOR_ICON_SVG}" "${svg}"
  DEPENDS "${PLENOR_ICON_SVG}")
list(APPEND icon_outputs "${svg}")

# The desktop entry, the metainfo and the man page, with the project's version and date.
set(PLENOR_HOMEPAGE "https://plenor.com/block-puzzle/" CACHE STRING
  "The game's web page, named by the metainfo and the package")
set(PLENOR_SCREENSHOT_URL "https://plenor.com/block-puzzle/screenshot-play.png" CACHE STRING
  "A screenshot of the play stage, named by the metainfo")
set(PLENOR_RELEASE_DATE "2026-12-25" CACHE STRING "The release date of PROJECT_VERSION")
set(PLENOR_DESKTOP_FILE "${PLENOR_SHARE_DIR}/applications/${PLENOR_APP_ID}.desktop")
set(PLENOR_METAINFO_FILE "${PLENOR_SHARE_DIR}/metainfo/${PLENOR_APP_ID}.metainfo.xml")
set(PLENOR_MAN_PAGE "${PLENOR_SHARE_DIR}/man/man6/plenor.6")
configure_file(packaging/plenor.desktop.in "${PLENOR_DESKTOP_FILE}" @ONLY)
configure_file(packaging/plenor.metainfo.xml.in "${PLENOR_METAINFO_FILE}" @ONLY)
configure_file(packaging/plenor.6.in "${PLENOR_MAN_PAGE}" @ONLY)
set(PLENOR_NOTIFY_MAN_PAGE "${PLENOR_SHARE_DIR}/man/man6/plenor-notify.6")
configure_file(packaging/plenor-notify.6.in "${PLENOR_NOTIFY_MAN_PAGE}" @ONLY)
find_program(PLENOR_GZIP gzip REQUIRED)
# -n: no name or time stamp inside, so the same page compresses to the same bytes.
foreach(page "${PLENOR_MAN_PAGE}" "${PLENOR_NOTIFY_MAN_PAGE}")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${PLENOR_GZIP}" -9 -n -c "${page}" > "${page}.gz"
    DEPENDS "${page}")
endforeach()
set(PLENOR_CHANGELOG "${PLENOR_SHARE_DIR}/doc/changelog.gz")
add_custom_command(OUTPUT "${PLENOR_CHANGELOG}"
  COMMAND "${PLENOR_GZIP}" -9 -n -c "${CMAKE_SOURCE_DIR}/packaging/changelog" > "${PLENOR_CHANGELOG}"
  DEPENDS packaging/changelog)

# README.md and docs/*.md as the source has them, copied afresh when either changes.
file(GLOB PLENOR_DOC_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/docs/*.md")
string(REPLACE ";" "\n" doc_list "${PLENOR_DOC_FILES}")
file(CONFIGURE OUTPUT "${STAMPS}/docs.list" CONTENT "${doc_list}\n" @ONLY)
set(doc_copy "")
if(PLENOR_DOC_FILES)
  set(doc_copy COMMAND ${CMAKE_COMMAND} -E copy ${PLENOR_DOC_FILES} "${PLENOR_DOC_DIR}/docs")
endif()
add_custom_command(OUTPUT "${STAMPS}/docs"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${PLENOR_DOC_DIR}/docs"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PLENOR_DOC_DIR}/docs"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/README.md" "${PLENOR_DOC_DIR}/README.md"
  ${doc_copy}
  COMMAND ${CMAKE_COMMAND} -E touch "${STAMPS}/docs"
  DEPENDS "${CMAKE_SOURCE_DIR}/README.md" ${PLENOR_DOC_FILES} "${STAMPS}/docs.list"
  COMMENT "Copying the documentation")

add_custom_target(plenor_data ALL DEPENDS "${STAMPS}/pictures" "${STAMPS}/sounds" "${STAMPS}/docs"
  ${font_outputs} ${icon_outputs} "${PLENOR_MAN_PAGE}.gz" "${PLENOR_NOTIFY_MAN_PAGE}.gz"
  "${PLENOR_CHANGELOG}")
