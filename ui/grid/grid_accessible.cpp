/*
 * Presents a ResultGrid to assistive tools as a table. Qt asks the installed factory for an
 * interface, gets a GridAccessible, and reaches cells through cell(), which makes a GridCell on
 * first request and keeps its id for later ones. Two row numberings meet here: the grid keeps the
 * names, if it has them, in row 0, while the table counts data rows from 0 and calls the names row
 * -1. Cells hold a plain pointer to their table, so forget_cells() must run before the table goes;
 * it also runs when the model changes.
 */
#include "ui/grid/grid_accessible.h"

#include "ui/grid/result_grid.h"

#include <QAccessible>

#include <algorithm>
#include <climits>

namespace sqlpane::ui {
namespace {

// At most this many cells are listed as selected: a selection of a whole
// million-row result is read by its rows and columns instead.
constexpr qsizetype listed_cells = 1000;

// Qt's accessibility calls count in int; a larger size is reported as INT_MAX instead of wrapping.
int clamp_int(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// One cell, or a column's header (row -1), made when asked about.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    GridCell(GridAccessible* table, int row, int column)
        : table_(table), row_(row), column_(column) {}

    // The result can shrink while a cell is still held, so its place is checked against the
    // present counts. A header's row, -1, passes the row check.
    bool isValid() const override {
        return table_->grid() && column_ < table_->columnCount() && row_ < table_->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_->window(); }
    QAccessibleInterface* parent() const override { return table_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return row_ < 0 ? table_->columnDescription(column_)
                        : table_->grid()->cell_text(grid_row(), std::size_t(column_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        ResultGrid* grid = table_->grid();
        if (!grid)
            return {};
        const QRect r = grid->cell_rect(grid_row(), std::size_t(column_));
        // Accessible rectangles are in screen coordinates, cell_rect() in the grid's.
        return QRect(grid->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        ResultGrid* grid = table_->grid();
        if (!grid || row_ < 0)
            return s;
        s.selectable = s.focusable = true;
        s.selected = isSelected();
        s.focused = grid->hasFocus() && grid->current_row() == grid_row() &&
                    grid->current_column() == std::size_t(column_);
        s.invisible =
            !grid->cell_rect(grid_row(), std::size_t(column_)).intersects(grid->viewport_rect());
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The caller turns the void pointer back into the table cell type, so it must point at
        // that base, not at the start of the object.
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override {
        const auto range = table_->grid() ? table_->grid()->selection() : std::nullopt;
        return range && row_ >= 0 && range->contains(grid_row(), std::size_t(column_));
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        // Without a names row the description is null, and there is no header cell to give.
        if (row_ < 0 || table_->columnDescription(column_).isNull())
            return {};
        return {table_->cell(-1, column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    QAccessibleInterface* table() const override { return table_; }

  private:
    // A header's -1 must not reach the table's conversion, which casts to an unsigned type; the
    // names are in grid row 0.
    std::size_t grid_row() const { return row_ < 0 ? 0 : table_->grid_row(row_); }

    GridAccessible* table_;
    int row_, column_;
};

QAccessibleInterface* make_accessible(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<ResultGrid*>(object))
        return new GridAccessible(grid);
    // Null for other objects lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

GridAccessible::GridAccessible(ResultGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

GridAccessible::~GridAccessible() {
    forget_cells();
}

void GridAccessible::install() {
    // The static's initialiser runs once, so repeated calls install the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(make_accessible);
        return true;
    }();
    (void)installed;
}

ResultGrid* GridAccessible::grid() const {
    return qobject_cast<ResultGrid*>(object());
}

bool GridAccessible::has_names() const {
    return grid() && grid()->has_names();
}

// With names, table row 4 is grid row 5; without them the two are equal. The row must not be
// negative.
std::size_t GridAccessible::grid_row(int row) const {
    return std::size_t(row) + (has_names() ? 1 : 0);
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessible::rowCount() const {
    if (!grid())
        return 0;
    const std::size_t rows = grid()->row_count(), names = has_names() ? 1 : 0;
    // The sizes are unsigned, so they are compared before subtracting; 0 rows less a names row
    // would wrap.
    return clamp_int(rows > names ? rows - names : 0);
}

int GridAccessible::columnCount() const {
    return grid() ? clamp_int(grid()->column_count()) : 0;
}

QString GridAccessible::columnDescription(int column) const {
    if (!has_names() || column < 0 || column >= columnCount())
        return {};
    return grid()->cell_text(0, std::size_t(column));
}

QString GridAccessible::rowDescription(int) const {
    return {};
}

QAccessibleInterface* GridAccessible::cell(int row, int column) const {
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount() ||
        (row == -1 && !has_names()))
        return nullptr;
    // Adding 1 to the row gives headers a key of their own: the header of column 2 has key 2, and
    // data row 0 of column 2 has 2^32 + 2.
    const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
    if (const auto found = cells_.constFind(key); found != cells_.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* made = new GridCell(const_cast<GridAccessible*>(this), row, column);
    // Registering hands the cell to Qt's cache, which owns it from then on; forget_cells() has it
    // deleted there by its id.
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
    // Headers are not given by table position; child() and columnHeaderCells() lead to them.
    return row < 0 ? nullptr : cell(row, column);
}

void GridAccessible::forget_cells() {
    for (const QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

// The event's range is not looked at: any change drops all cells, and later requests make them
// anew.
void GridAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
    forget_cells();
}

// Children: the header cells (when there are names), then the cells row by row.
int GridAccessible::childCount() const {
    const qint64 rows = rowCount() + (has_names() ? 1 : 0);
    // Multiplied in 64 bits: 10,000,000 rows of 300 columns make 3,000,000,000 cells, more than an
    // int holds, so INT_MAX is returned.
    return static_cast<int>(std::min<qint64>(rows * columnCount(), INT_MAX));
}

QAccessibleInterface* GridAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    const int first = has_names() ? -1 : 0;
    // With names and 3 columns, index 1 is the header of column 1, and index 4 is row 0, column 1.
    // A row past the end gets null from cell().
    return cell(first + index / columns, index % columns);
}

// The reverse of child(): with names and 3 columns, row 0, column 1 gives 1 * 3 + 1 = 4. A child
// of another table, or one that is no table cell, gives -1.
int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const QAccessibleTableCellInterface* c =
        child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
    if (!c || child->parent() != this)
        return -1;
    const qint64 row = c->rowIndex() + (has_names() ? 1 : 0);
    if (child->role() == QAccessible::ColumnHeader)
        return c->columnIndex();
    return static_cast<int>(std::min<qint64>(row * columnCount() + c->columnIndex(), INT_MAX));
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
    ResultGrid* g = grid();
    if (!g || !rect().contains(x, y))
        return nullptr;
    const QPoint at = g->mapFromGlobal(QPoint(x, y));
    // The widget's rectangle can be larger than the viewport; a point between the two is on no
    // cell.
    if (!g->viewport_rect().contains(at))
        return nullptr;
    const auto [row, column] = g->cell_at(at);
    return cell(int(row) - (has_names() ? 1 : 0), int(column));
}

QAccessibleInterface* GridAccessible::focusChild() const {
    ResultGrid* g = grid();
    if (!g || g->row_count() == 0 || g->column_count() == 0)
        return nullptr;
    return cell(int(g->current_row()) - (has_names() ? 1 : 0), int(g->current_column()));
}

int GridAccessible::selectedCellCount() const {
    const auto range = grid() ? grid()->selection() : std::nullopt;
    if (!range)
        return 0;
    // Taken from the range itself, so it is not held to listed_cells as selectedCells() is.
    return static_cast<int>(std::min<std::uint64_t>(range->cells(), INT_MAX));
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    const auto range = grid() ? grid()->selection() : std::nullopt;
    if (!range)
        return cells;
    const int offset = has_names() ? 1 : 0;
    // Both loops test the limit, so a wide selection can stop in the middle of a row. A selected
    // names row is listed as its header cells.
    for (std::size_t r = range->top; r <= range->bottom && cells.size() < listed_cells; ++r)
        for (std::size_t c = range->left; c <= range->right && cells.size() < listed_cells; ++c)
            if (QAccessibleInterface* i = cell(int(r) - offset, int(c)))
                cells << i;
    return cells;
}

QList<int> GridAccessible::selectedColumns() const {
    QList<int> columns;
    const auto range = grid() ? grid()->selection() : std::nullopt;
    // Columns count when the range covers every data row; the names row need not be in it. With
    // names and 10 data rows, row_count() is 11, and a range from 1 to 10 passes: 1 <= 1 and 11 >=
    // 11.
    if (range && range->top <= grid_row(0) && range->bottom + 1 >= grid()->row_count())
        for (std::size_t c = range->left; c <= range->right; ++c)
            columns << int(c);
    return columns;
}

int GridAccessible::selectedColumnCount() const {
    return int(selectedColumns().size());
}

QList<int> GridAccessible::selectedRows() const {
    QList<int> rows;
    const auto range = grid() ? grid()->selection() : std::nullopt;
    if (!range || range->left != 0 || range->right + 1 < grid()->column_count())
        return rows;
    const int offset = has_names() ? 1 : 0;
    // Starts below the names row, which is no table row, and stops at listed_cells;
    // selectedRowCount() still gives the full number.
    for (std::size_t r = std::max<std::size_t>(range->top, offset);
         r <= range->bottom && rows.size() < listed_cells; ++r)
        rows << int(r) - offset;
    return rows;
}

int GridAccessible::selectedRowCount() const {
    const auto range = grid() ? grid()->selection() : std::nullopt;
    if (!range || range->left != 0 || range->right + 1 < grid()->column_count())
        return 0;
    const std::size_t offset = has_names() ? 1 : 0;
    const std::size_t top = std::max(range->top, offset);
    // With names, grid rows 0 to 5 count as 5. When the names row alone is selected, top is 1 and
    // bottom 0, which gives 0.
    return range->bottom >= top ? clamp_int(range->bottom - top + 1) : 0;
}

bool GridAccessible::isColumnSelected(int column) const {
    return selectedColumns().contains(column);
}

// Judged from the range and not from selectedRows(), whose list is cut short, so a row beyond the
// first 1000 selected is found too.
bool GridAccessible::isRowSelected(int row) const {
    const auto range = grid() ? grid()->selection() : std::nullopt;
    const std::size_t r = grid_row(row);
    return range && range->left == 0 && range->right + 1 >= grid()->column_count() &&
           r >= range->top && r <= range->bottom;
}

} // namespace sqlpane::ui
