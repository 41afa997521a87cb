// A contact sheet: a grid of thumbnails of chosen frames with a caption
// under each and a title line above the grid.
#pragma once

#include <string>
#include <vector>

#include "core/Image.h"

namespace mixhost {

struct ContactSheetCell {
    Image thumbnail;
    std::string caption;
};

struct ContactSheetLayout {
    int columns = 0;
    int rows = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;
    int margin = 0;
    int titleHeight = 0;
    int captionHeight = 0;
    int captionScale = 1;
    int width = 0;
    int height = 0;

    // Top left of the thumbnail of cell `index`.
    int cellX(int index) const;
    int cellY(int index) const;
};

// `wanted` indices spread evenly over 0 .. count-1, first and last included;
// all of them when there are no more than `wanted`.
std::vector<int> pickFrames(int count, int wanted);
// The thumbnail size for frames of width x height: at most `maxWidth` wide,
// never enlarged, aspect kept.
void thumbnailSize(int width, int height, int maxWidth, int& thumbWidth, int& thumbHeight);
ContactSheetLayout contactSheetLayout(int count, int thumbWidth, int thumbHeight);
// All thumbnails must have the same size.
Image makeContactSheet(const std::vector<ContactSheetCell>& cells, const std::string& title);

} // namespace mixhost
