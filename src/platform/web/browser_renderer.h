#pragma once
// Turns a frame's draw list into the page's drawing commands: a buffer of numbers and a buffer of
// UTF-8 text, which the JS library plays on the canvas in one call. Positions arrive there as
// canvas transforms in output pixels (y down), so the page does no engine geometry; pictures
// are named by ids the page loads once.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw.h"
#include "platform/sdl/letterbox.h"

namespace platform {

class BrowserRenderer {
public:
    // The commands and their numbers, after the op code:
    enum Op {
        // output w, h; backdrop r, g, b; the game's screen x, y, w, h. Fills the canvas and
        // clips to the screen.
        kBegin = 1,
        kClip = 2,    // x, y, w, h on the output, already within the screen
        kNoClip = 3,  // back to the screen's clip
        // picture id; canvas transform a, b, c, d, e, f (local units -> output); local rect
        // x, y, w, h; colour r, g, b, a; drawn size in output pixels w, h
        kImage = 4,
        // transform; rect; colour: a solid quad
        kQuad = 5,
        // text offset and length in the text buffer; transform; rect; colour; pixel size of the
        // glyphs, font size in local units, bold, alignment (0 left, 1 centre, 2 right)
        kText = 6,
    };
    static constexpr int kMaxFontPx = 512;

    struct Picture {
        int id;
        std::string file;
        float nativeW, nativeH;
    };

    void Build(const engine::DrawList& list, const Letterbox& box, int outputW, int outputH,
               engine::Color backdrop);

    const std::vector<float>& numbers() const { return numbers_; }
    const std::string& texts() const { return texts_; }
    // Pictures first met since the last call, for the page to load.
    std::vector<Picture> TakeNewPictures() { return std::exchange(newPictures_, {}); }

private:
    int PictureId(const engine::Picture& pic);
    void PutTransform(const engine::Affine& toScreen, const Letterbox& box);
    void PutRectAndColour(const engine::DrawItem& item);

    std::vector<float> numbers_;
    std::string texts_;
    std::map<std::string, int> pictureIds_;
    std::vector<Picture> newPictures_;
};

}  // namespace platform
