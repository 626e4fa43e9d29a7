#include "platform/TextRoom.h"

#include <QHeaderView>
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

namespace {

// A grid's designed sizes, kept on the grid at its first fitting: column widths, row heights, and the
// fixed width and height (-1 for a dimension that is not fixed).
struct TGridDesign
{
    QList<int> Columns;
    QList<int> Rows;
    int Width = -1;
    int Height = -1;
};

// Where the design is kept on the grid.
const char *const DesignedColumns = "zvDesignedColumns";
const char *const DesignedRows = "zvDesignedRows";
const char *const DesignedSize = "zvDesignedSize";

TGridDesign GridDesign(QTableView *grid)
{
    TGridDesign design;
    if (grid->property(DesignedSize).isValid()) {
        design.Columns = grid->property(DesignedColumns).value<QList<int>>();
        design.Rows = grid->property(DesignedRows).value<QList<int>>();
        const QSize size = grid->property(DesignedSize).toSize();
        design.Width = size.width();
        design.Height = size.height();
        return design;
    }
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        design.Columns << grid->columnWidth(column);
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        design.Rows << grid->rowHeight(row);
    if (grid->minimumWidth() == grid->maximumWidth())
        design.Width = grid->minimumWidth();
    if (grid->minimumHeight() == grid->maximumHeight())
        design.Height = grid->minimumHeight();
    grid->setProperty(DesignedColumns, QVariant::fromValue(design.Columns));
    grid->setProperty(DesignedRows, QVariant::fromValue(design.Rows));
    grid->setProperty(DesignedSize, QSize(design.Width, design.Height));
    return design;
}

} // namespace

void GrowGridToTexts(QTableView *grid)
{
    const TGridDesign design = GridDesign(grid);
    // The view's own measure of its cells (public in the base class).
    const QAbstractItemView *view = grid;
    // Each column and row to what its texts need now, never below its designed size.
    int extraWidth = 0;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        if (grid->isColumnHidden(column))
            continue;
        const int designed = design.Columns.value(column, grid->horizontalHeader()->defaultSectionSize());
        const int width = qMax(designed, view->sizeHintForColumn(column));
        if (grid->columnWidth(column) != width)
            grid->setColumnWidth(column, width);
        extraWidth += width - designed;
    }
    int extraHeight = 0;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        if (grid->isRowHidden(row))
            continue;
        const int designed = design.Rows.value(row, grid->verticalHeader()->defaultSectionSize());
        const int height = qMax(designed, view->sizeHintForRow(row));
        if (grid->rowHeight(row) != height)
            grid->setRowHeight(row, height);
        extraHeight += height - designed;
    }
    // Only a grid of fixed size follows its cells; any other scrolls or takes what its layout gives.
    if (design.Width >= 0 && grid->minimumWidth() != design.Width + extraWidth)
        grid->setFixedWidth(design.Width + extraWidth);
    if (design.Height >= 0 && grid->minimumHeight() != design.Height + extraHeight)
        grid->setFixedHeight(design.Height + extraHeight);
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
