# The browser build (emscripten): the same engine and game on the web backend, and the page
# around them, put together in PLENOR_WEB_OUT. scripts/web configures it.

set(PLENOR_WEB_OUT "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "The folder to publish")
# Everything is made here under its plain name first; the last step publishes it to
# PLENOR_WEB_OUT, named by its contents.
set(SITE "${CMAKE_BINARY_DIR}/site")
set(PLENOR_PUGIXML_SOURCE "" CACHE PATH "src/ of Debian's pugixml source package")
set(PLENOR_NLOHMANN_DIR "/usr/include/nlohmann" CACHE PATH "nlohmann-json's header folder")
set(PLENOR_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "DejaVuSans*.ttf")

if(NOT EXISTS "${PLENOR_PUGIXML_SOURCE}/pugixml.cpp")
  message(FATAL_ERROR "PLENOR_PUGIXML_SOURCE must name pugixml's src/ folder (scripts/setup fetches it)")
endif()
foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf)
  if(NOT EXISTS "${PLENOR_FONT_DIR}/${font}")
    message(FATAL_ERROR "${PLENOR_FONT_DIR}/${font} is missing (fonts-dejavu-core)")
  endif()
endforeach()

# The game throws and catches (tweens, the saved document); emscripten's default drops that.
add_compile_options(-fexceptions)
# clang 14's libc++ has coroutines only in std::experimental (engine/coro.h), and says so.
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions)

# nlohmann-json is header-only: only its folder joins the include path, not all of /usr/include.
set(WEB_INCLUDE "${CMAKE_BINARY_DIR}/include")
file(MAKE_DIRECTORY "${WEB_INCLUDE}")
file(CREATE_LINK "${PLENOR_NLOHMANN_DIR}" "${WEB_INCLUDE}/nlohmann" SYMBOLIC)

# The layers as in the native build (CMakeLists.txt), each linking only what it stands on.
file(GLOB_RECURSE ENGINE_SOURCES CONFIGURE_DEPENDS src/engine/*.cpp)
add_library(plenor_engine STATIC ${ENGINE_SOURCES})
target_include_directories(plenor_engine PUBLIC src)

add_library(plenor_pugixml STATIC "${PLENOR_PUGIXML_SOURCE}/pugixml.cpp")
target_include_directories(plenor_pugixml SYSTEM PUBLIC "${PLENOR_PUGIXML_SOURCE}")
target_compile_options(plenor_pugixml PRIVATE -w)

add_library(plenor_notify INTERFACE)
target_include_directories(plenor_notify INTERFACE src)

file(GLOB_RECURSE SDK_SOURCES CONFIGURE_DEPENDS src/sdk/*.cpp)
add_library(plenor_sdk STATIC ${SDK_SOURCES})
target_link_libraries(plenor_sdk PUBLIC plenor_engine plenor_notify)
target_include_directories(plenor_sdk PUBLIC "${WEB_INCLUDE}")

file(GLOB WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp src/platform/host/*.cpp)
add_library(plenor_platform STATIC ${WEB_SOURCES})
target_link_libraries(plenor_platform PUBLIC plenor_engine plenor_notify)
target_include_directories(plenor_platform PUBLIC "${WEB_INCLUDE}")

set(PLENOR_PUGIXML plenor_pugixml)
include(cmake/layers.cmake)

set(WEB_LIBRARY "${CMAKE_SOURCE_DIR}/src/platform/web/library_plenor.js")
set(WEB_PAGE_LIBRARY "${CMAKE_SOURCE_DIR}/src/platform/web/library_plenor_page.js")
add_executable(plenor app/web_main.cpp app/game_setup.cpp app/game_state.cpp)
target_include_directories(plenor PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(plenor PRIVATE plenor_layouts plenor_platform)
set_target_properties(plenor PROPERTIES
  SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${SITE}"
  LINK_DEPENDS "${WEB_LIBRARY};${WEB_PAGE_LIBRARY}")
target_link_options(plenor PRIVATE
  "--js-library=${WEB_LIBRARY}"
  "--js-library=${WEB_PAGE_LIBRARY}"
  -sENVIRONMENT=web
  -sFORCE_FILESYSTEM=1
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=ccall")

# --- the assets -------------------------------------------------------------------------------
# Host tools, built with the machine's own compiler: the sound synthesiser and the icon raster.
find_program(PLENOR_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(PLENOR_PKG_CONFIG pkg-config NO_CMAKE_FIND_ROOT_PATH REQUIRED)
execute_process(COMMAND "${PLENOR_PKG_CONFIG}" --cflags --libs SDL2_image
  OUTPUT_VARIABLE SDL_IMAGE_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
if(NOT found EQUAL 0)
  message(FATAL_ERROR "pkg-config finds no SDL2_image (libsdl2-image-dev)")
endif()
separate_arguments(SDL_IMAGE_FLAGS UNIX_COMMAND "${SDL_IMAGE_FLAGS}")
set(HOST "${CMAKE_BINARY_DIR}/host")
add_custom_command(OUTPUT "${HOST}/plenor_sfx"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${HOST}"
  COMMAND "${PLENOR_HOST_CXX}" -std=c++20 -O2 "${CMAKE_SOURCE_DIR}/tools/sfx_synth.cpp"
          -o "${HOST}/plenor_sfx"
  DEPENDS tools/sfx_synth.cpp
  COMMENT "Building the sound synthesiser for this machine")
add_custom_command(OUTPUT "${HOST}/plenor_icon_raster"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${HOST}"
  COMMAND "${PLENOR_HOST_CXX}" -std=c++20 -O2 "${CMAKE_SOURCE_DIR}/tools/icon_raster.cpp"
          ${SDL_IMAGE_FLAGS} -o "${HOST}/plenor_icon_raster"
  DEPENDS tools/icon_raster.cpp
  COMMENT "Building the icon rasteriser for this machine")

# Everything under /assets in the page's file system: our pictures and the synthesised sounds.
set(STAGE "${CMAKE_BINARY_DIR}/stage/assets")
file(GLOB_RECURSE ASSET_FILES CONFIGURE_DEPENDS assets/*)
# The list itself is a dependency (rewritten only when it changes), so that a deleted picture
# gathers the assets afresh too.
string(REPLACE ";" "\n" asset_list "${ASSET_FILES}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/stage/assets.list" CONTENT "${asset_list}\n" @ONLY)
add_custom_command(OUTPUT "${STAGE}/.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${STAGE}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/assets" "${STAGE}"
  COMMAND "${HOST}/plenor_sfx" "${STAGE}/Audios"
  COMMAND ${CMAKE_COMMAND} -E touch "${STAGE}/.stamp"
  DEPENDS ${ASSET_FILES} "${CMAKE_BINARY_DIR}/stage/assets.list" "${HOST}/plenor_sfx"
  COMMENT "Gathering the assets")
# The sounds as this browser decodes them: Opus, Vorbis, and 8-bit WAVs where neither plays
# (the desktop keeps the WAVs). Each set, and the pictures, packed into a content-named file.
find_program(PLENOR_PYTHON NAMES python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# The published copies are compressed with Debian's python3-brotli, which another Python on the
# PATH (a virtual environment's) may lack.
set(PACK_PYTHON "")
foreach(python "${PLENOR_PYTHON}" /usr/bin/python3)
  if(NOT PACK_PYTHON AND EXISTS "${python}")
    execute_process(COMMAND "${python}" -c "import brotli" RESULT_VARIABLE lacks OUTPUT_QUIET ERROR_QUIET)
    if(lacks EQUAL 0)
      set(PACK_PYTHON "${python}")
    endif()
  endif()
endforeach()
if(NOT PACK_PYTHON)
  message(FATAL_ERROR "no python3 with the brotli module (python3-brotli)")
endif()
find_program(PLENOR_OPUSENC opusenc NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(PLENOR_OGGENC oggenc NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(PACK "${CMAKE_SOURCE_DIR}/tools/web_pack.py")
set(SOUNDS "${CMAKE_BINARY_DIR}/stage/sounds")
add_custom_command(OUTPUT "${SOUNDS}/.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${SOUNDS}"
  COMMAND "${PACK_PYTHON}" "${PACK}" sounds "${STAGE}/Audios" "${SOUNDS}"
  COMMAND ${CMAKE_COMMAND} -E touch "${SOUNDS}/.stamp"
  DEPENDS "${STAGE}/.stamp" "${PACK}"
  COMMENT "Encoding the sounds for the browser")
add_custom_command(OUTPUT "${SITE}/plenor-data.js"
  COMMAND "${PACK_PYTHON}" "${PACK}" assets "${SITE}" "${STAGE}" "${SOUNDS}" "${SITE}/plenor.wasm"
  DEPENDS "${STAGE}/.stamp" "${SOUNDS}/.stamp" "${PACK}" plenor
  COMMENT "Packing the assets")

# --- the page ---------------------------------------------------------------------------------
# settings.json beside the page: the services' settings, and the addresses its CSP lets the page
# reach. Another file of the same format may be given.
set(PLENOR_WEB_SETTINGS "${CMAKE_SOURCE_DIR}/web/settings.json" CACHE FILEPATH
  "The settings.json published with the page")
add_custom_command(OUTPUT "${SITE}/index.html" "${SITE}/settings.json"
  COMMAND "${PACK_PYTHON}" "${PACK}" page "${CMAKE_SOURCE_DIR}/web/index.html"
          "${PLENOR_WEB_SETTINGS}" "${SITE}"
  DEPENDS web/index.html "${PLENOR_WEB_SETTINGS}" "${PACK}"
  COMMENT "Writing the page and its Content-Security-Policy")
set(PAGE_OUTPUTS "${SITE}/index.html" "${SITE}/settings.json")
foreach(f manifest.webmanifest boot.js page.css screenshots/play.png screenshots/wide.png)
  add_custom_command(OUTPUT "${SITE}/${f}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/${f}" "${SITE}/${f}"
    DEPENDS "web/${f}")
  list(APPEND PAGE_OUTPUTS "${SITE}/${f}")
endforeach()
# Our licence and the notices of what the page carries (the fonts, the libraries compiled in).
foreach(f LICENSE THIRD-PARTY-NOTICES)
  add_custom_command(OUTPUT "${SITE}/${f}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/${f}" "${SITE}/${f}"
    DEPENDS "${f}")
  list(APPEND PAGE_OUTPUTS "${SITE}/${f}")
endforeach()
# The fonts keep the scripts of Europe and the common symbols, a quarter of their size, as WOFF2;
# a character outside them still shows, in the browser's own sans-serif.
find_program(PLENOR_PYFTSUBSET pyftsubset NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(FONT_CHARACTERS "U+0020-007E,U+00A0-017F,U+2000-206F,U+20A0-20CF,U+2100-215F,U+2190-21FF,\
U+2200-22FF,U+25A0-25FF,U+2600-26FF,U+2700-27BF")
foreach(font DejaVuSans DejaVuSans-Bold)
  add_custom_command(OUTPUT "${SITE}/fonts/${font}.woff2"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${SITE}/fonts"
    COMMAND "${PLENOR_PYFTSUBSET}" "${PLENOR_FONT_DIR}/${font}.ttf" "--unicodes=${FONT_CHARACTERS}"
            "--layout-features=*" --no-hinting --flavor=woff2
            "--output-file=${SITE}/fonts/${font}.woff2"
    DEPENDS "${PLENOR_FONT_DIR}/${font}.ttf"
    COMMENT "Fitting ${font} to the page")
  list(APPEND PAGE_OUTPUTS "${SITE}/fonts/${font}.woff2")
endforeach()
add_custom_command(OUTPUT "${SITE}/icons/icon.svg"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/icon.svg" "${SITE}/icons/icon.svg"
  DEPENDS web/icon.svg)
list(APPEND PAGE_OUTPUTS "${SITE}/icons/icon.svg")
foreach(size 180 192 512)
  add_custom_command(OUTPUT "${SITE}/icons/icon-${size}.png"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${SITE}/icons"
    COMMAND "${HOST}/plenor_icon_raster" "${CMAKE_SOURCE_DIR}/web/icon.svg" ${size}
            "${SITE}/icons/icon-${size}.png"
    DEPENDS web/icon.svg "${HOST}/plenor_icon_raster")
  list(APPEND PAGE_OUTPUTS "${SITE}/icons/icon-${size}.png")
endforeach()
# The maskable icon: the same drawing inside the circle a round mask keeps.
add_custom_command(OUTPUT "${SITE}/icons/icon-maskable-512.png"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SITE}/icons"
  COMMAND "${PACK_PYTHON}" "${PACK}" maskable "${CMAKE_SOURCE_DIR}/web/icon.svg"
          "${CMAKE_BINARY_DIR}/stage/icon-maskable.svg"
  COMMAND "${HOST}/plenor_icon_raster" "${CMAKE_BINARY_DIR}/stage/icon-maskable.svg" 512
          "${SITE}/icons/icon-maskable-512.png"
  DEPENDS web/icon.svg "${PACK}" "${HOST}/plenor_icon_raster")
list(APPEND PAGE_OUTPUTS "${SITE}/icons/icon-maskable-512.png")

# The published folder: each file named by its contents but for the page, its worker, manifest,
# settings and licences, which name the others; a worker listing the files it keeps with their
# hashes and a version made of them; .br and .gz copies beside what compresses.
set(PUBLISHED "${CMAKE_BINARY_DIR}/published.txt")
add_custom_command(OUTPUT "${PUBLISHED}" "${PLENOR_WEB_OUT}/index.html" "${PLENOR_WEB_OUT}/sw.js"
  COMMAND "${PACK_PYTHON}" "${PACK}" publish "${SITE}" "${CMAKE_SOURCE_DIR}/web/sw.js.in"
          "${PLENOR_WEB_OUT}" "${PUBLISHED}"
  DEPENDS ${PAGE_OUTPUTS} "${SITE}/plenor-data.js" plenor
          "${CMAKE_SOURCE_DIR}/web/sw.js.in" "${PACK}"
  COMMENT "Publishing the page, its files named by their contents")
add_custom_target(plenor_page ALL DEPENDS "${PUBLISHED}")
