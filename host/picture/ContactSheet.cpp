/*
 * Picks frames for a sheet, sizes their thumbnails, computes a pixel grid and paints everything
 * into one image. makeContactSheet reads the cell size from the first cell, has contactSheetLayout
 * turn it into a layout, then asks that layout for the corner of each cell while drawing.
 * pickFrames and thumbnailSize serve the steps before that, when the cells are being prepared.
 */
#include "picture/ContactSheet.h"

#include <algorithm>
#include <cmath>

#include "picture/Canvas.h"

namespace mixhost {

namespace {

const int kMaxColumns = 4;
const Rgba kBackground = {34, 34, 38, 255};
const Rgba kText = {235, 235, 235, 255};
const Rgba kTitle = {255, 255, 255, 255};

} // namespace

int ContactSheetLayout::cellX(int index) const {
    return margin + (index % columns) * (thumbWidth + margin);
}

int ContactSheetLayout::cellY(int index) const {
    return titleHeight + margin + (index / columns) * (thumbHeight + captionHeight + margin);
}

std::vector<int> pickFrames(int count, int wanted) {
    std::vector<int> picked;
    if (count <= 0 || wanted <= 0)
        return picked;
    if (count <= wanted) {
        for (int i = 0; i < count; ++i)
            picked.push_back(i);
    } else if (wanted == 1) {
        // Kept apart because the spacing below divides by wanted - 1.
        picked.push_back(0);
    } else {
        // Here count exceeds wanted, so the step is above 1 and no index repeats: 10 frames with 4
        // wanted give 0, 3, 6, 9.
        for (int i = 0; i < wanted; ++i)
            picked.push_back(
                static_cast<int>(std::lround(static_cast<double>(i) * (count - 1) / (wanted - 1))));
    }
    return picked;
}

void thumbnailSize(int width, int height, int maxWidth, int& thumbWidth, int& thumbHeight) {
    if (width <= maxWidth) {
        thumbWidth = width;
        thumbHeight = height;
        return;
    }
    thumbWidth = maxWidth;
    // 1920x1080 at maxWidth 320 gives 180; the floor of 1 keeps a very flat picture from rounding
    // to no height.
    thumbHeight =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * maxWidth / width)));
}

ContactSheetLayout contactSheetLayout(int count, int thumbWidth, int thumbHeight) {
    ContactSheetLayout layout;
    layout.columns = std::max(1, std::min(count, kMaxColumns));
    // Rounds up, so 6 cells in 4 columns take 2 rows; no cells still give a 1x1 grid.
    layout.rows = std::max(1, (count + layout.columns - 1) / layout.columns);
    layout.thumbWidth = thumbWidth;
    layout.thumbHeight = thumbHeight;
    layout.margin = 8;
    layout.captionScale = thumbWidth >= 200 ? 2 : 1;
    // The caption starts 5 pixels below the thumbnail, which leaves 3 under its 7-unit glyphs.
    layout.captionHeight = 7 * layout.captionScale + 8;
    layout.titleHeight = 14 + 8;
    layout.width = layout.margin + layout.columns * (thumbWidth + layout.margin);
    layout.height = layout.titleHeight + layout.margin +
                    layout.rows * (thumbHeight + layout.captionHeight + layout.margin);
    return layout;
}

Image makeContactSheet(const std::vector<ContactSheetCell>& cells, const std::string& title) {
    const int thumbWidth = cells.empty() ? 1 : cells.front().thumbnail.width;
    const int thumbHeight = cells.empty() ? 1 : cells.front().thumbnail.height;
    const ContactSheetLayout layout =
        contactSheetLayout(static_cast<int>(cells.size()), thumbWidth, thumbHeight);
    Image sheet = solidImage(layout.width, layout.height, kBackground);
    drawText(sheet, static_cast<float>(layout.margin), 8.0f, title, 2.0f, kTitle);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int index = static_cast<int>(i);
        const int x = layout.cellX(index);
        const int y = layout.cellY(index);
        blit(sheet, cells[i].thumbnail, x, y);
        drawText(sheet, static_cast<float>(x), static_cast<float>(y + thumbHeight + 5),
                 cells[i].caption, static_cast<float>(layout.captionScale), kText);
    }
    return sheet;
}

} // namespace mixhost
