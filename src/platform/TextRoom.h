#pragma once

class QListView;
class QTableView;

// The grids and lists have designed pixel sizes, measured in another font; with the fonts of a Linux
// desktop the same sizes cut texts. These grow a control to what its texts need, as its own item
// delegate measures them, and never shrink it below its designed size.

// Each column to its widest text and each row to its tallest, never narrower or lower than designed;
// a grid of fixed size takes its designed size plus what its sections grew by. The design is what the
// grid has at its first call. Call again whenever its texts change: a section that needs less than it
// has shrinks back, down to its designed size.
void GrowGridToTexts(QTableView *grid);

// A list wide enough for its widest item and tall enough for all of them, without scrolling.
void GrowListToItems(QListView *list);
