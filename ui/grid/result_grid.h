#pragma once

#include "db/rows.h"
#include "ui/cell_text.h"
#include "ui/grid/cell_match.h"
#include "ui/grid/grid_geometry.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sqlpane::ui {

// A rectangle of cells, corners included, in the grid's rows (row 0 the
// column names) and columns.
struct CellRange {
    std::size_t top = 0, left = 0, bottom = 0, right = 0;
    bool contains(std::size_t row, std::size_t column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
    std::uint64_t cells() const { return std::uint64_t(bottom - top + 1) * (right - left + 1); }
    bool operator==(const CellRange&) const = default;
};

// The result table: one widget that paints only the cells in view and
// scrolls both ways. The table sits `margin` pixels inside its scrollable
// content; the viewing area leaves `inset` pixels at the left and top, and a
// scrollbar shows only while the content overflows in its direction.
class ResultGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int margin = 20;
    static constexpr int inset = 7;
    static constexpr int bar_space = 5;
    static constexpr int corner_radius = 25;

    explicit ResultGrid(QWidget* parent = nullptr);

    // A grid of exactly rows x columns: cell (i, j) shows value j of row i,
    // blank where there is none. The old result is freed here.
    void reset(db::Rows values, std::size_t rows, std::size_t columns);
    // Rows that are still arriving (see db::Rows): shown from the first data
    // row on (until then the old result stays), the grid growing as they
    // come while the view stays where the user put it. A timer looks every
    // `grow_ms`, and sizes new rows for at most `grow_budget_ms` at a time.
    static constexpr int grow_ms = 16;
    static constexpr int grow_budget_ms = 12;
    // With `at_once`, rows already in are shown here rather than at the
    // timer's first look.
    void stream(std::shared_ptr<const db::Rows> values, bool at_once = true);
    // Whether the grid is the result in view. A grid out of view takes no
    // arriving rows until it is in view again: a result that completes
    // meanwhile is reset() once rather than sized twice.
    void set_in_view(bool in_view);
    // Rows are shown while they arrive, and after a fetch that ended early
    // until the grid has caught up with the last of them.
    bool streaming() const { return streaming_; }
    // The fetch of `values` has ended well: they are sized exactly as
    // reset() sizes them, keeping the view and the selection. False when
    // the grid is not showing them (they are then to be reset()).
    bool complete(const std::shared_ptr<const db::Rows>& values);
    // The fetch ended early: every row that arrived is shown, marked with
    // the note "stopped after N rows". True when rows were shown.
    bool interrupt();
    // A line over the bottom of the view (how far a fetch has come, or that
    // the rows are incomplete); empty hides it. A new result clears it.
    void set_note(const QString& text);
    QString note() const;
    // Sizes rows that arrived; the timer calls it.
    void grow();

    // What the fetch of a result to be shown here bounds its values with.
    db::WidthTable width_table() const { return GridGeometry::width_table(font()); }
    // Scrolls by whole units (negative: toward the top or the left).
    void scroll_units(int horizontal, int vertical);

    // The values shown, shared with whatever copies or saves them meanwhile.
    std::shared_ptr<const db::Rows> values() const { return values_; }

    // Shows only the data rows `order` names, in its order (null: every row,
    // as fetched). The columns keep their widths, the view its place. An
    // order that is still being filled grows with grow_order().
    void set_order(std::shared_ptr<const db::RowOrder> order);
    void grow_order();
    std::shared_ptr<const db::RowOrder> order() const { return order_; }
    // The row of values() that a grid row shows.
    // Rows past those the result holds are rows added by an edit: they
    // follow its last row, whatever the order.
    std::size_t source_row(std::size_t row) const {
        const std::size_t shown = geometry_.row_count() - added_shown_;
        if (row >= shown)
            return (values_ ? values_->row_count() : 0) + (row - shown);
        return order_ && row > 0 ? (*order_)[row - 1] + 1 : row;
    }
    // Marks on the column names: ▲ or ▼ for each sort key, numbered when
    // there are several.
    struct SortMark {
        std::size_t column;
        bool descending;
    };
    void set_sort_marks(const std::vector<SortMark>& marks);

    // The selection: one rectangle, or none. A new result clears it.
    std::optional<CellRange> selection() const { return selection_; }
    void select(std::size_t row, std::size_t column, bool extend = false);
    void select_all();
    void select_column(std::size_t column, bool extend = false);
    // The cell the keys move, and the corner a Shift extends from.
    std::size_t current_row() const { return current_row_; }
    std::size_t current_column() const { return current_column_; }
    // Selects one cell and scrolls the least that shows it.
    void go_to(std::size_t row, std::size_t column);
    // Cells whose shown text holds `needle` (ignoring case) are marked; an
    // empty needle marks none.
    void set_highlight(const QString& needle);
    QString highlight() const { return highlight_needle_; }

    std::size_t row_count() const { return geometry_.row_count(); }
    std::size_t column_count() const { return geometry_.column_count(); }
    QString cell_text(std::size_t row, std::size_t column) const;
    // The whole of `bytes` as `column`'s character set reads them.
    QString decoded_value(std::string_view bytes, std::size_t column) const;
    bool cell_is_null(std::size_t row, std::size_t column) const;
    const GridGeometry& geometry() const { return geometry_; }
    // Row 0 holds the column names (a result set, not a message).
    bool has_names() const { return values_ && values_->has_header(); }
    // Where a cell is in the widget, as scrolled; and the cell under a
    // point, clamped into the grid.
    QRect cell_rect(std::size_t row, std::size_t column) const;
    std::pair<std::size_t, std::size_t> cell_at(QPoint point) const;

    // Changes waiting to be applied, shown over the values read: a changed
    // cell's new value, a deleted row struck through. After an apply, what
    // the server then held. Rows are data rows as fetched (0 the first past
    // the names).
    struct Overlay {
        virtual ~Overlay() = default;
        // A changed cell's new value; null when it is not changed.
        virtual const std::optional<std::string>* pending_value(std::size_t row,
                                                                std::size_t column) const = 0;
        // What an apply left in the cell, read again; null when the value
        // fetched stands.
        virtual const std::optional<std::string>* applied_value(std::size_t row,
                                                                std::size_t column) const = 0;
        virtual bool deleted(std::size_t row) const = 0; // to be deleted
        virtual bool removed(std::size_t row) const = 0; // deleted by an apply
        virtual bool failed(std::size_t row) const = 0;  // the row an apply stopped at
        // Rows added by edits, shown after the last: data rows from the
        // result's count on, whose cells pending_value() gives (null for
        // a column left to its DEFAULT).
        virtual std::size_t added_count() const = 0;
    };
    void set_overlay(const Overlay* overlay);
    void overlay_changed();
    // The rows at the end that edits added.
    std::size_t added_rows() const { return added_shown_; }
    // Whether the editing keys act (the result's rows can be changed).
    void set_editable(bool editable) { editable_ = editable; }
    bool editable() const { return editable_; }
    // The data row a grid row shows; none for the names' row.
    std::optional<std::size_t> data_row(std::size_t row) const {
        if (has_names() && row == 0)
            return std::nullopt;
        return source_row(row) - (has_names() ? 1 : 0);
    }

    QScrollBar* horizontal_bar() const { return horizontal_; }
    QScrollBar* vertical_bar() const { return vertical_; }
    QRect viewport_rect() const { return viewport_; }
    // Size of the scrollable content: the table and its margin on every side.
    QSize content_size() const;
    // One wheel unit: three lines.
    int scroll_unit() const { return 3 * geometry_.line_height(); }

  signals:
    void rows_arriving();  // the first rows of a result that is still arriving are shown
    void copy_requested(); // Control+C
    void menu_requested(QPoint global_pos);   // a right click or the menu key
    void find_requested();                    // Control+F
    void find_next_requested(bool backwards); // F3, Shift+F3
    // A column's name clicked (or F6 on a column): sort by it; with Shift
    // (Shift+F6), by it after the keys before.
    void name_clicked(std::size_t column, bool add);
    void filter_requested(); // Control+Shift+F
    // Editing the current cell: F2, a double click, or typing (`typed`,
    // the text that starts it); Control+Shift+0 sets NULL; Delete marks the
    // selected rows deleted; Control+Z and Control+Y step through the edits.
    void edit_requested(std::size_t row, std::size_t column, const QString& typed);
    void null_requested(std::size_t row, std::size_t column);
    void delete_requested();
    void add_row_requested(); // Control+Insert
    void undo_requested(bool redo);
    void values_replaced(); // another result took the place of the one shown
    void rows_complete();   // the rows that were arriving are all shown

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The editing keys; true when the key was one.
    bool edit_key(QKeyEvent* event);
    // Tells assistive technology that every cell may have changed.
    void cells_replaced();
    // " ▲", " ▼2": what a column's name shows of the sort.
    QString sort_mark(std::size_t column) const;
    void show_values(std::shared_ptr<const db::Rows> values, std::size_t rows, std::size_t columns,
                     bool streaming);
    // Where the table's top-left corner is in the widget, as scrolled.
    std::pair<int, std::int64_t> content_origin() const;
    // Tells assistive technology where the current cell is now.
    void current_moved();
    void set_selection(std::optional<CellRange> range);
    // Scrolls the least that shows the current cell whole (or its top-left).
    void keep_current_in_view();
    std::size_t rows_per_page() const;
    void relayout();
    // Gives the rows in view whose height is an estimate their laid-out
    // height. Rows above the view keep theirs, so nothing in view moves up
    // or down; a view at the end stays at the end.
    void settle_rows_in_view();
    int laid_out_row_height(std::size_t row);
    void paint_cells(const QRect& area);
    struct CellPainter {
        QPainter& painter;
        QFont font;
        QFont italic_font;
    };
    void paint_cell(CellPainter& cells, std::size_t row, std::size_t column, const QRect& rect);
    // The laid-out text of a cell, kept for the cells painted lately; null
    // for a blank cell.
    const QTextLayout* cell_layout(std::size_t row, std::size_t column, const QFont& font);
    static constexpr qsizetype max_cached_layouts = 4096;

    const Overlay* overlay_ = nullptr;
    std::size_t added_shown_ = 0; // rows at the end of the geometry for added_count()
    // The geometry's rows brought in line with the overlay's added rows; and
    // those rows dropped, around a change of the geometry's other rows.
    void sync_added();
    void drop_added();
    bool editable_ = false;
    std::shared_ptr<const db::Rows> pending_; // arriving, not shown until a data row is in
    bool streaming_ = false;                  // rows shown are sized as they arrive
    bool arriving_ = false;                   // more may come
    bool in_view_ = true;
    QTimer* grow_timer_;
    QLabel* note_;
    std::shared_ptr<const db::Rows> values_; // held apart so CellText's reference survives a reset
    std::shared_ptr<const db::RowOrder> order_;
    GridGeometry whole_; // every row as fetched, while an order shows
    std::vector<SortMark> marks_;
    std::optional<std::size_t> pressed_name_; // a column name pressed, not yet released
    std::unique_ptr<CellText> text_;
    GridGeometry geometry_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    QRect viewport_;
    QHash<quint64, std::shared_ptr<QTextLayout>> layouts_;
    std::optional<CellRange> selection_;
    QString highlight_needle_;
    std::unique_ptr<CellMatch> highlight_; // over values_
    std::size_t anchor_row_ = 0, anchor_column_ = 0;
    std::size_t current_row_ = 0, current_column_ = 0;
    // The selection is of whole columns (a column's name clicked, or all):
    // Shift+click and drags then pick columns too.
    bool whole_columns_ = false;
};

} // namespace sqlpane::ui
