#pragma once

class QListView;
class QTableView;

// The grids and lists have designed pixel sizes, measured in another font; with the fonts of a Linux
// desktop the same sizes cut texts. These grow a control to what its texts need, as its own item
// delegate measures them, and never shrink it below its designed size.

// Each column to its widest text and each row to its tallest; a grid of fixed size grows by as much.
// Call once the grid holds its texts (the header row, and the widest values it is made to show).
void GrowGridToTexts(QTableView *grid);

// A list wide enough for its widest item and tall enough for all of them, without scrolling.
void GrowListToItems(QListView *list);
