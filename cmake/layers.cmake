# The game's layers above the engine, the SDK and the platform, one library each, linking only
# what it stands on (docs/architecture.md holds the table; the layering test holds these calls to
# it). The desktop and the browser builds share them; PLENOR_PUGIXML names the XML library.
function(plenor_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  add_library(plenor_${name} STATIC ${sources})
  target_include_directories(plenor_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(plenor_${name} PUBLIC ${ARGN})
endfunction()

# The rules of the game with no views: the board as bits, pieces, dealing, the fit search, points.
plenor_layer(rules)
plenor_layer(document plenor_engine plenor_rules ${PLENOR_PUGIXML})
plenor_layer(services plenor_document plenor_sdk)
plenor_layer(shell plenor_services)
plenor_layer(feedback plenor_shell)
plenor_layer(game plenor_feedback)
plenor_layer(layouts plenor_game)
