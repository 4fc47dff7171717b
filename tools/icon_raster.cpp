// Rasterises an SVG into a square PNG: the web app's icons from web/icon.svg.
// Usage: plenor_icon_raster IN.svg SIZE OUT.png
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Loads the SVG scaled to a square of SIZE pixels a side and saves it as a PNG; it exits with 2
// for bad arguments and 1 for a failed read or write.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN.svg SIZE OUT.png\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    // atoi gives 0 for text that is no number, so this range turns that away too.
    if (size < 16 || size > 4096) {
        std::fprintf(stderr, "size must be 16 to 4096, got %s\n", argv[2]);
        return 2;
    }
    SDL_RWops* in = SDL_RWFromFile(argv[1], "rb");
    SDL_Surface* picture = in ? IMG_LoadSizedSVG_RW(in, size, size) : nullptr;
    // The SVG loader leaves the stream open.
    if (in) SDL_RWclose(in);
    if (!picture) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], IMG_GetError());
        return 1;
    }
    const int saved = IMG_SavePNG(picture, argv[3]);
    SDL_FreeSurface(picture);
    if (saved != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], IMG_GetError());
        return 1;
    }
    return 0;
}
