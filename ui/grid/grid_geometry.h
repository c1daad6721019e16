#pragma once

#include "db/row_order.h"
#include "ui/cell_text.h"
#include "ui/grid/row_heights.h"
#include "ui/grid/width_bounds.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetrics>

#include <cstdint>
#include <memory>
#include <vector>

namespace sqlpane::ui {

// Where every row and column of the grid lies, worked out without measuring
// every cell. A column is as wide as its widest painted value (capped at the
// wrap width): values are measured only when a bound on their width, from
// their bytes and the font's advances, says they could be wider than the
// widest found so far, and at most `measured_per_column` of them; past that
// the rest are taken at their bound scaled as the measured ones were. A row
// is one line high unless it holds a line break (then as many lines as it
// has) or could be wider than the wrap width: then its height is estimated
// from the bounds, nothing is laid out, and the grid settles the rows it
// paints with their laid-out height.
class GridGeometry {
  public:
    static constexpr int wrap_width = 1000;
    static constexpr int padding_x = 10; // inside a cell, each side
    static constexpr int padding_y = 4;
    static constexpr int gap = 1; // space left and right of every cell
    static constexpr int min_width = 24;
    static constexpr int measured_per_column = 32;

    void rebuild(const db::Rows& rows, const CellText& text, std::size_t row_count,
                 std::size_t column_count, const QFont& font);

    // While rows arrive: begin_stream sizes the column names, grow the rows
    // up to `upto` until `deadline`, and is true once it got there. Widths
    // and heights only grow; each value is looked at once, as rebuild would
    // without the fetch's notes, and a final rebuild sizes the whole result.
    void begin_stream(const db::Rows& rows, const CellText& text, std::size_t column_count,
                      const QFont& font);
    bool grow(const db::Rows& rows, const CellText& text, std::size_t upto,
              const QDeadlineTimer& deadline);

    // This geometry's columns, with the rows a view shows in `order` (row 0
    // the names, then data row order[i] as row i + 1), each as high as here.
    GridGeometry ordered(const db::RowOrder& order) const;
    // Rows of `order` published since `view` was made from this geometry,
    // added to it.
    void extend_ordered(GridGeometry& view, const db::RowOrder& order) const;
    // Rows one line high added at the end, or rows dropped from it.
    void resize_rows(std::size_t rows) {
        if (rows < heights_.size())
            heights_.truncate(rows);
        else
            heights_.append(rows - heights_.size());
    }
    // Widens a column to at least `width` pixels.
    void widen(std::size_t column, int width);

    // The font's advances as the fetch takes them: a result fetched with the
    // table of the grid's font is sized from what the fetch noted.
    static db::WidthTable width_table(const QFont& font);

    std::size_t row_count() const { return heights_.size(); }
    std::size_t column_count() const { return column_left_.empty() ? 0 : column_left_.size() - 1; }
    int line_height() const { return line_height_; }
    // Height of one line of text, without the cell's padding.
    int text_line_height() const { return text_line_; }

    std::int64_t row_top(std::size_t row) const { return heights_.top(row); }
    int row_height(std::size_t row) const { return heights_.height(row); }
    // Whether a row's height is an estimate, and its height once laid out.
    bool height_estimated(std::size_t row) const { return heights_.estimated(row); }
    void settle(std::size_t row, int height) { heights_.set(row, height, false); }
    std::size_t estimated_row_count() const { return heights_.estimated_count(); }
    int column_left(std::size_t column) const { return column_left_[column]; }
    int column_width(std::size_t column) const {
        return column_left_[column + 1] - column_left_[column];
    }
    // The row or column at a position, clamped into the grid.
    std::size_t row_at(std::int64_t y) const;
    std::size_t column_at(int x) const;

    int width() const { return column_left_.empty() ? 0 : column_left_.back(); }
    std::int64_t height() const { return heights_.total(); }
    std::size_t tall_row_count() const { return heights_.tall_count(); }
    // How many values the last rebuild laid out to find a row's height, and
    // how many it measured for a column's width.
    std::size_t values_laid_out() const { return laid_out_; }
    std::size_t values_measured() const { return measured_; }

  private:
    // A value within this of the widest measured is not measured: a fallback
    // font's advances round a little differently inside a string, and the
    // cell's padding holds far more than this.
    static constexpr std::int64_t slack = 2 * WidthBounds::unit;
    static constexpr std::int64_t wrap_units = std::int64_t(wrap_width) * WidthBounds::unit;

    // One column's width while its values are looked at (1/64 px): the
    // widest so far, and how much narrower than their bounds the measured
    // values came out, so that past `measured_per_column` a value is taken
    // at its bound scaled alike.
    struct ColumnWidth {
        std::int64_t best = std::int64_t(min_width) * WidthBounds::unit;
        double ratio = 0;
        int measured = 0;
        bool may_measure() const { return measured < measured_per_column; }
        std::int64_t scaled(std::int64_t bound) const;
    };
    struct StreamColumn {
        ColumnWidth width;
        std::size_t longest_binary = 0;
        int pixels = 0;                         // the column's width as shown
        std::vector<std::size_t> measured_rows; // of the fetch's widest values
    };
    // Measures a text into `width` (and the ratio, given the text's bound).
    void measure(ColumnWidth& width, const QString& text, const QFontMetricsF& metrics,
                 std::int64_t bound = 0);
    // A value's part in its row's height: an estimate when its bound passes
    // the wrap width (laid out when painted), else its lines.
    void note_height(std::size_t row, std::string_view bytes, std::int64_t bound, int lines,
                     const WidthBounds& bounds);
    void set_lines(const QFont& font);
    int lines_high(std::uint32_t lines) const;
    void size_name(const db::Rows& rows, const CellText& text, std::size_t column,
                   const QFont& font, const QFontMetricsF& metrics, ColumnWidth& width);
    // The columns' left edges from the widths streamed so far.
    void place_stream_columns();
    // While rows arrive: a column widened by the widest values the fetch
    // noted, or by each value of rows [from, to).
    void take_widest(const db::Rows& rows, const CellText& text, std::size_t column,
                     const db::TopRows<16>& widest, bool has_null);
    void look_at(const db::Rows& rows, const CellText& text, std::size_t column, std::size_t from,
                 std::size_t to);

    int line_height_ = 0;
    int text_line_ = 0;
    std::vector<int> column_left_;
    RowHeights heights_;
    std::vector<StreamColumn> stream_;
    std::unique_ptr<WidthBounds> stream_bounds_;
    std::unique_ptr<QFontMetricsF> stream_metrics_;
    bool stream_noted_ = false;         // the fetch bounds values with this font
    std::size_t stream_noted_rows_ = 0; // the rows its last notes covered
    std::size_t stream_tall_seen_ = 0;  // its tall candidates taken so far
    std::size_t looked_ = 0;            // rows below this were looked at or noted
    std::int64_t null_width_ = 0;
    std::size_t laid_out_ = 0;
    std::size_t measured_ = 0;
};

// Corners of the grid's outline, as bits.
enum Corner : unsigned { top_left = 1, top_right = 2, bottom_left = 4, bottom_right = 8 };

// Which corners of the grid's outline a cell rounds.
unsigned rounded_corners(std::size_t row, std::size_t column, std::size_t rows,
                         std::size_t columns);

} // namespace sqlpane::ui
