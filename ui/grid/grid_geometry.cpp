/*
 * Works out where the rows and columns of a result lie, measuring only some of its values. A
 * rebuild starts over: it sets the line height, resets every row to it, then takes the columns
 * from left to right, since each left edge is the sum of the widths before it. Widths stay in 1/64
 * px while bounds and measurements are compared, and are rounded up to whole pixels as a column is
 * placed. Position lookups read the edges and heights left behind, and a sorted or filtered view
 * gets its own geometry, copied from this one.
 */
#include "ui/grid/grid_geometry.h"

#include "ui/grid/cell_layout.h"
#include "ui/grid/width_bounds.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sqlpane::ui {
namespace {

constexpr int unit = WidthBounds::unit;

} // namespace

// Must run before heights are reset or estimated, as both use the line heights set here. The
// sample has a capital and a descender, and the cache is one per thread, so it needs no lock.
void GridGeometry::set_lines(const QFont& font) {
    // Laid out once per font: every result asks again.
    thread_local QHash<QString, int> known;
    const QString key = font.key();
    const auto it = known.constFind(key);
    text_line_ =
        it != known.constEnd()
            ? *it
            : *known.insert(key, laid_out_height(*lay_out(QStringLiteral("Xg"), font, wrap_width)));
    line_height_ = text_line_ + 2 * padding_y;
}

// The count is capped before the cast and the multiplication, so a huge one cannot overflow an
// int. With a text line of 16 px, 3 lines come to 3 * 16 + 8 = 56 px.
int GridGeometry::lines_high(std::uint32_t lines) const {
    // A cell shows at most CellText::shown_chars characters, so no more lines.
    constexpr std::uint32_t most_lines = CellText::shown_chars + 1;
    return static_cast<int>(std::min(lines, most_lines)) * text_line_ + 2 * padding_y;
}

// A ratio of 0 means no value was measured against a bound, so the bound is taken whole. With a
// ratio of 0.75 a bound of 6400 (100 px) becomes 4800 (75 px).
std::int64_t GridGeometry::ColumnWidth::scaled(std::int64_t bound) const {
    const double r = ratio > 0 ? std::min(ratio, 1.0) : 1.0;
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(bound) * r));
}

// Without a bound the ratio stays as it was, but the value still counts towards the column's
// limit. The ratio kept is the largest seen, so scaling follows the value that came closest to its
// bound.
void GridGeometry::measure(ColumnWidth& width, const QString& text, const QFontMetricsF& metrics,
                           std::int64_t bound) {
    ++measured_;
    ++width.measured;
    const std::int64_t w = text_width(text, metrics, wrap_units);
    if (bound > 0)
        width.ratio = std::max(width.ratio, static_cast<double>(w) / static_cast<double>(bound));
    width.best = std::max(width.best, w);
}

// A value of one line within the wrap width changes nothing, because the reset already gave its
// row one line. The last argument of raise marks the height as an estimate, to be settled when the
// row is painted.
void GridGeometry::note_height(std::size_t row, std::string_view bytes, std::int64_t bound,
                               int lines, const WidthBounds& bounds) {
    if (bound > wrap_units)
        heights_.raise(row, lines_high(bounds.wrapped_lines(bytes, wrap_units)), true);
    else if (lines > 1)
        heights_.raise(row, lines_high(static_cast<std::uint32_t>(lines)), false);
}

// A column's name (row 0): measured, and laid out when it may be tall.
void GridGeometry::size_name(const db::Rows& rows, const CellText& text, std::size_t column,
                             const QFont& font, const QFontMetricsF& metrics, ColumnWidth& width) {
    const QString name = text.shown_text(0, column);
    measure(width, name, metrics);
    // The width may already come from a longer value of the column, so a short name can be laid
    // out here too; that costs time but gives the same height.
    if (width.best >= wrap_units || holds_break(rows.cell(0, column))) {
        ++laid_out_;
        heights_.raise(0, laid_out_height(*lay_out(name, font, wrap_width)) + 2 * padding_y, false);
    }
}

db::WidthTable GridGeometry::width_table(const QFont& font) {
    return WidthBounds(font).table();
}

// With two or more rows and columns each corner cell rounds its own corner. A single row or column
// rounds just its first cell's top left and its last cell's bottom right: in a 1 by 3 grid, column
// 0 gives 1, column 1 gives 0 and column 2 gives 8.
unsigned rounded_corners(std::size_t row, std::size_t column, std::size_t rows,
                         std::size_t columns) {
    const bool top = row == 0, bottom = row + 1 == rows;
    const bool left = column == 0, right = column + 1 == columns;
    unsigned corners = 0;
    if (top && left)
        corners |= top_left;
    if (rows == 1 && columns == 1)
        return corners;
    if (bottom && right)
        corners |= bottom_right;
    if (rows >= 2 && columns >= 2) {
        if (top && right)
            corners |= top_right;
        if (bottom && left)
            corners |= bottom_left;
    }
    return corners;
}

void GridGeometry::rebuild(const db::Rows& rows, const CellText& text, std::size_t row_count,
                           std::size_t column_count, const QFont& font) {
    const QFontMetricsF metrics(font);
    WidthBounds bounds(font);
    laid_out_ = measured_ = 0;
    set_lines(font);
    heights_.reset(row_count, line_height_);
    stream_.clear();
    // The grid may ask for more rows or columns than are stored. Rows past the stored ones keep
    // one line, and columns past them keep the minimum width.
    const std::size_t stored_rows = std::min(row_count, rows.row_count());
    const std::size_t stored_columns = std::min(column_count, rows.column_count());
    const int chrome = 2 * padding_x + 2 * gap;

    // Whether the fetch bounded the values with this very font.
    const bool noted = rows.width_table() && *rows.width_table() == bounds.table() &&
                       stored_rows == rows.row_count();
    if (noted) // the fetch's line counts are for whole rows
        heights_.raise_many([&](auto raise) {
            // The row of names is left out because size_name finds its height by laying the names
            // out.
            for (const db::Rows::TallCandidate& t : rows.tall_candidates())
                if (t.row < stored_rows && !(rows.has_header() && t.row == 0))
                    raise(t.row, lines_high(t.lines), t.may_wrap);
        });

    // One edge more than there are columns: the last one is the total width, and a column's width
    // is the difference of two neighbours.
    column_left_.assign(column_count + 1, 0);
    for (std::size_t c = 0; c < column_count; ++c) {
        ColumnWidth width;
        std::int64_t& best = width.best;
        if (c < stored_columns) {
            const db::Column& column = rows.columns()[c];
            bounds.set_column(column);
            const std::int64_t byte_bound = bounds.per_byte();
            const bool binary = column.is_binary();
            // The values that are longest by bytes first: most often the widest.
            if (stored_rows == rows.row_count())
                for (int i = 0; i < column.longest.count; ++i)
                    measure(width, text.shown_text(column.longest.rows[i], c), metrics);
            if (column.has_null)
                best = std::max(best, text_width(QStringLiteral("NULL"), metrics, wrap_units));
            // The first data row: scans start past the names, which are text even when the column
            // is binary.
            std::size_t first = 0;
            if (rows.has_header() && stored_rows > 0) { // the name: in its own character set
                first = 1;
                size_name(rows, text, c, font, metrics, width);
            }
            const bool breaks = column.has_line_break && column.is_textual();
            // Values whose bound beats the widest measured so far; measured
            // afterwards, highest bound first, until no bound can beat it.
            std::vector<std::pair<std::int64_t, std::size_t>> candidates;
            const bool fetched = noted && column.noted;
            if (binary) {
                // Hex digits are alike: the longest value is the widest.
                std::size_t longest = first;
                for (std::size_t r = first; r < stored_rows; ++r)
                    if (rows.cell_bytes(r, c) > rows.cell_bytes(longest, c))
                        longest = r;
                // False when there are no data rows, as with nothing but names: longest is then 1
                // and so is stored_rows.
                if (longest < stored_rows)
                    measure(width, text.shown_text(longest, c), metrics);
            } else if (fetched) {
                // The fetch noted, with this font's advances, the values that
                // may be the widest: only those are looked at. Every value left
                // out has a bound no higher than the last kept, and is taken
                // at that bound scaled as the measured ones were.
                const auto& widest = column.widest;
                for (int i = 0; i < widest.count; ++i) {
                    const std::size_t r = widest.rows[i];
                    // The names were measured by size_name already.
                    if (r < first)
                        continue;
                    // Despite the field's name these are width bounds in 1/64 px, comparable with
                    // the widest so far. Leaving the loop at the first low one relies on the list
                    // running from the highest down.
                    const auto bound = static_cast<std::int64_t>(widest.bytes[i]);
                    if (bound <= best + slack)
                        break;
                    measure(width, text.shown_text(r, c), metrics, bound);
                }
                // Only a full list can have left values out; with fewer entries than it can keep,
                // every value was in it and nothing remains to be covered.
                const auto lowest_kept = static_cast<std::int64_t>(widest.bytes[widest.kept - 1]);
                if (best < wrap_units && widest.count == widest.kept && lowest_kept > best + slack)
                    best = std::max(best, width.scaled(lowest_kept));
            } else {
                // Without the fetch's notes every value is looked at once: a
                // candidate for the width, and its part in its row's height.
                for (std::size_t r = first; r < stored_rows; ++r) {
                    const std::string_view bytes = rows.cell(r, c);
                    // A cheap bound from the length alone, which spares most short values the
                    // closer one. At 640 units a byte, 20 bytes give 12800 (200 px): more than a
                    // best of 6400, so looked at closer, yet far below the wrap width of 64000.
                    const std::int64_t coarse =
                        static_cast<std::int64_t>(bytes.size()) * byte_bound;
                    const bool may_widen = best < wrap_units && coarse > best;
                    const int lines = breaks ? line_count(bytes) : 1;
                    const bool may_wrap = coarse + bounds.overhang() > wrap_units;
                    // Nothing this value could change: it is too short to widen the column or to
                    // wrap, and has a single line.
                    if (!may_widen && !may_wrap && lines == 1)
                        continue;
                    const std::int64_t bound =
                        may_widen || may_wrap
                            ? bounds.of(bytes, lines > 1,
                                        may_widen ? std::min(best, wrap_units) : wrap_units)
                            : 0;
                    if (may_widen && bound > best + slack)
                        candidates.emplace_back(bound, r);
                    note_height(r, bytes, bound, lines, bounds);
                }
            }
            // A heap rather than a sort, as usually few candidates are taken before the rest are
            // ruled out. It is empty for binary columns and those the fetch noted.
            std::make_heap(candidates.begin(), candidates.end());
            while (!candidates.empty() && candidates.front().first > best + slack &&
                   best < wrap_units) {
                // The front has the highest bound left, so its scaled bound stands for all the
                // remaining candidates.
                if (!width.may_measure()) {
                    best = std::max(best, width.scaled(candidates.front().first));
                    break;
                }
                // This moves the highest candidate to the back of the vector, where it is read and
                // then dropped.
                std::pop_heap(candidates.begin(), candidates.end());
                measure(width, text.shown_text(candidates.back().second, c), metrics,
                        candidates.back().first);
                candidates.pop_back();
            }
            best = std::min(best, wrap_units);
        }
        // Rounded up, so a fraction of a pixel is not cut off: 6401 units become 101 px, and the
        // padding and gaps add 22.
        const int pixels = static_cast<int>((best + unit - 1) / unit);
        column_left_[c + 1] = column_left_[c] + pixels + chrome;
    }
}

std::size_t GridGeometry::row_at(std::int64_t y) const {
    return heights_.row_at(y);
}

// Finds the first edge beyond x and steps back one. With edges 0, 46 and 146, x = 46 falls in
// column 1, and x = 200 is clamped to column 1 as well. Without columns it still gives 0, so a
// caller must check for that first.
std::size_t GridGeometry::column_at(int x) const {
    if (column_left_.size() < 2 || x <= 0)
        return 0;
    auto it = std::upper_bound(column_left_.begin(), column_left_.end(), x);
    const std::size_t column = static_cast<std::size_t>(it - column_left_.begin()) - 1;
    return std::min(column, column_left_.size() - 2);
}

GridGeometry GridGeometry::ordered(const db::RowOrder& order) const {
    GridGeometry view;
    view.line_height_ = line_height_;
    view.text_line_ = text_line_;
    view.column_left_ = column_left_;
    view.null_width_ = null_width_;
    view.heights_.reset(0, line_height_);
    // Row 0 of the view is always this geometry's row 0, the names.
    view.heights_.append_from(heights_, 1, [](std::size_t) { return std::size_t{0}; });
    extend_ordered(view, order);
    return view;
}

// The view must hold just the names and rows of the order, with no rows added at its end, as its
// row count tells where to go on. With 4 rows in view and 5 in the order, order[3] and order[4]
// become rows 4 and 5.
void GridGeometry::extend_ordered(GridGeometry& view, const db::RowOrder& order) const {
    const std::size_t from = view.row_count() - 1, to = order.size();
    if (to > from)
        view.heights_.append_from(heights_, to - from,
                                  [&](std::size_t i) { return order[from + i] + 1; });
}

// Never narrows. Moving every later edge keeps the other widths: widening column 0 from 46 to 60
// turns edges 0, 46, 146 into 0, 60, 160.
void GridGeometry::widen(std::size_t column, int width) {
    const int more = width - column_width(column);
    if (more <= 0)
        return;
    for (std::size_t c = column + 1; c < column_left_.size(); ++c)
        column_left_[c] += more;
}

} // namespace sqlpane::ui
