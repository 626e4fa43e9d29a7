#include "platform/TextRoom.h"

#include <QListView>
#include <QTableView>

namespace {

// A dimension fixed at its designed size stays fixed, at the larger size; another one gets a least size.
void GrowTo(QWidget *control, int width, int height)
{
    if (control->minimumWidth() == control->maximumWidth())
        control->setFixedWidth(qMax(control->minimumWidth(), width));
    else
        control->setMinimumWidth(qMax(control->minimumWidth(), width));
    if (control->minimumHeight() == control->maximumHeight())
        control->setFixedHeight(qMax(control->minimumHeight(), height));
    else
        control->setMinimumHeight(qMax(control->minimumHeight(), height));
}

} // namespace

void GrowGridToTexts(QTableView *grid)
{
    // The view's own measure of its cells (public in the base class).
    const QAbstractItemView *view = grid;
    int extraWidth = 0;
    int extraHeight = 0;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        const int width = grid->columnWidth(column);
        const int need = view->sizeHintForColumn(column);
        if (!grid->isColumnHidden(column) && need > width) {
            grid->setColumnWidth(column, need);
            extraWidth += need - width;
        }
    }
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const int height = grid->rowHeight(row);
        const int need = view->sizeHintForRow(row);
        if (!grid->isRowHidden(row) && need > height) {
            grid->setRowHeight(row, need);
            extraHeight += need - height;
        }
    }
    // Only a grid of fixed size grows with its cells; any other scrolls or takes what its layout gives.
    if (grid->minimumWidth() == grid->maximumWidth() && extraWidth > 0)
        grid->setFixedWidth(grid->minimumWidth() + extraWidth);
    if (grid->minimumHeight() == grid->maximumHeight() && extraHeight > 0)
        grid->setFixedHeight(grid->minimumHeight() + extraHeight);
}

void GrowListToItems(QListView *list)
{
    int width = 0;
    int height = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QSize item = list->sizeHintForIndex(list->model()->index(row, 0));
        width = qMax(width, item.width());
        height += item.height() + 2 * list->spacing();
    }
    const int frame = 2 * list->frameWidth();
    GrowTo(list, width + 2 * list->spacing() + frame, height + frame);
}
