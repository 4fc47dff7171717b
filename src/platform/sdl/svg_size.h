#pragma once
// SDL2_image rasterises an SVG at the size its root element names, keeping its proportion: a
// picture stretched to its rectangle is drawn crisp only from a document resized as text first.
#include <string>

namespace platform {

// The SVG document drawn at exactly w x h pixels, stretched as the picture's rectangle is; empty
// when its root element cannot be read that way.
std::string SvgAtSize(const std::string& document, int w, int h);

}  // namespace platform
