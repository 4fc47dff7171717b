#pragma once
// Every picture and sound the layouts and the game's controllers refer to, by resource path: what
// a start checks the data folder for before anything is drawn or played.
#include <string>
#include <vector>

namespace layouts {

const std::vector<std::string>& ReferencedPictures();
const std::vector<std::string>& ReferencedSounds();

}  // namespace layouts
