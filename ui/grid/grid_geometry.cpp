#include "ui/grid/grid_geometry.h"

#include "ui/grid/cell_layout.h"
#include "ui/grid/width_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sqlpane::ui {
namespace {

constexpr int unit = WidthBounds::unit;

} // namespace

void GridGeometry::set_lines(const QFont& font) {
    text_line_ = laid_out_height(*lay_out(QStringLiteral("Xg"), font, wrap_width));
    line_height_ = text_line_ + 2 * padding_y;
}

int GridGeometry::lines_high(std::uint32_t lines) const {
    // A cell shows at most CellText::shown_chars characters, so no more lines.
    constexpr std::uint32_t most_lines = CellText::shown_chars + 1;
    return static_cast<int>(std::min(lines, most_lines)) * text_line_ + 2 * padding_y;
}

// A column's name (row 0): measured, and laid out when it may be tall.
void GridGeometry::size_name(const db::Rows& rows, const CellText& text, std::size_t column,
                             const QFont& font, std::int64_t& best) {
    const std::int64_t wrap = std::int64_t(wrap_width) * unit;
    ++measured_;
    const QString name = text.shown_text(0, column);
    const std::int64_t name_width = text_width(name, QFontMetricsF(font), wrap);
    best = std::max(best, name_width);
    if (name_width >= wrap || holds_break(rows.cell(0, column))) {
        ++laid_out_;
        heights_.raise(0, laid_out_height(*lay_out(name, font, wrap_width)) + 2 * padding_y, false);
    }
}

db::WidthTable GridGeometry::width_table(const QFont& font) {
    return WidthBounds(font).table();
}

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
    // A value within this of the widest measured is not measured: a fallback
    // font's advances round a little differently inside a string, and the
    // cell's padding holds far more than this.
    constexpr std::int64_t slack = 2 * unit;
    const std::int64_t wrap = std::int64_t(wrap_width) * unit;
    laid_out_ = measured_ = 0;
    set_lines(font);
    heights_.reset(row_count, line_height_);
    stream_.clear();
    const std::size_t stored_rows = std::min(row_count, rows.row_count());
    const std::size_t stored_columns = std::min(column_count, rows.column_count());
    const int chrome = 2 * padding_x + 2 * gap;

    // Whether the fetch bounded the values with this very font.
    const bool noted = rows.width_table() && *rows.width_table() == bounds.table() &&
                       stored_rows == rows.row_count();
    if (noted) // the fetch's line counts are for whole rows
        for (const db::Rows::TallCandidate& t : rows.tall_candidates())
            if (t.row < stored_rows && !(rows.has_header() && t.row == 0))
                heights_.raise(t.row, lines_high(t.lines), t.may_wrap);

    column_left_.assign(column_count + 1, 0);
    for (std::size_t c = 0; c < column_count; ++c) {
        std::int64_t best = std::int64_t(min_width) * unit; // 1/64 px
        if (c < stored_columns) {
            const db::Column& column = rows.columns()[c];
            bounds.set_column(column);
            const std::int64_t byte_bound = bounds.per_byte();
            const bool binary = column.is_binary();
            // How much narrower than their bounds measured values came out:
            // values past the measuring limit are taken at their bound scaled
            // by the highest ratio seen.
            int measured_here = 0;
            double ratio = 0;
            auto measure = [&](std::size_t r) {
                ++measured_;
                ++measured_here;
                return text_width(text.shown_text(r, c), metrics, wrap);
            };
            auto measure_bounded = [&](std::size_t r, std::int64_t bound) {
                const std::int64_t width = measure(r);
                if (bound > 0)
                    ratio =
                        std::max(ratio, static_cast<double>(width) / static_cast<double>(bound));
                return width;
            };
            auto scaled = [&](std::int64_t bound) {
                const double r = ratio > 0 ? std::min(ratio, 1.0) : 1.0;
                return static_cast<std::int64_t>(std::ceil(static_cast<double>(bound) * r));
            };
            // The values that are longest by bytes first: most often the widest.
            if (stored_rows == rows.row_count())
                for (int i = 0; i < column.longest.count; ++i)
                    best = std::max(best, measure(column.longest.rows[i]));
            if (column.has_null)
                best = std::max(best, text_width(QStringLiteral("NULL"), metrics, wrap));
            std::size_t first = 0;
            if (rows.has_header() && stored_rows > 0) { // the name: in its own character set
                first = 1;
                size_name(rows, text, c, font, best);
            }
            const bool breaks = column.has_line_break && column.is_textual();
            // Values whose bound beats the widest measured so far; measured
            // afterwards, highest bound first, until no bound can beat it.
            std::vector<std::pair<std::int64_t, std::size_t>> candidates;
            if (binary) {
                // Hex digits are alike: the longest value is the widest.
                std::size_t longest = first;
                for (std::size_t r = first; r < stored_rows; ++r)
                    if (rows.cell_bytes(r, c) > rows.cell_bytes(longest, c))
                        longest = r;
                if (longest < stored_rows)
                    best = std::max(best, measure(longest));
            }
            // One value: a candidate for the width, and its row's height.
            auto look_at = [&](std::size_t r, bool for_width, bool for_height) {
                const std::string_view bytes = rows.cell(r, c);
                const std::int64_t coarse = static_cast<std::int64_t>(bytes.size()) * byte_bound;
                const bool may_widen = for_width && best < wrap && coarse > best;
                const bool may_wrap = for_height && coarse > wrap;
                const int lines = for_height && breaks ? line_count(bytes) : 1;
                const bool has_break = lines > 1;
                if (!may_widen && !may_wrap && !has_break)
                    return;
                const std::int64_t bound =
                    (may_widen || may_wrap)
                        ? bounds.of(bytes, has_break, may_widen ? std::min(best, wrap) : wrap)
                        : 0;
                if (may_widen && bound > best + slack)
                    candidates.emplace_back(bound, r);
                if (bound > wrap) // it may pass the wrap width: estimated, laid out when painted
                    heights_.raise(r, lines_high(bounds.wrapped_lines(bytes, wrap)), true);
                else if (has_break)
                    heights_.raise(r, lines_high(static_cast<std::uint32_t>(lines)), false);
            };
            // The fetch noted, with this font's advances, the values that may
            // be the widest: only those are looked at, and past the
            // measuring limit the rest are taken at the lowest bound kept.
            const bool fetched = noted && column.noted;
            bool widths_known = binary;
            if (fetched) {
                const auto& widest = column.widest;
                for (int i = 0; i < widest.count; ++i) {
                    const std::size_t r = widest.rows[i];
                    if (r < first)
                        continue;
                    const auto bound = static_cast<std::int64_t>(widest.bytes[i]);
                    if (bound <= best + slack)
                        break;
                    best = std::max(best, measure_bounded(r, bound));
                }
                // Every value left out has a bound no higher than the last kept.
                const auto lowest_kept = static_cast<std::int64_t>(widest.bytes[widest.kept - 1]);
                if (best < wrap && widest.count == widest.kept && lowest_kept > best + slack)
                    best = std::max(best, scaled(lowest_kept));
                widths_known = true;
            }
            if (!fetched)
                for (std::size_t r = first; r < stored_rows && !binary; ++r)
                    look_at(r, !widths_known, true);
            std::make_heap(candidates.begin(), candidates.end());
            while (!candidates.empty() && candidates.front().first > best + slack && best < wrap) {
                if (measured_here >= measured_per_column) {
                    best = std::max(best, scaled(candidates.front().first));
                    break;
                }
                std::pop_heap(candidates.begin(), candidates.end());
                best = std::max(best,
                                measure_bounded(candidates.back().second, candidates.back().first));
                candidates.pop_back();
            }
            best = std::min(best, wrap);
        }
        const int pixels = static_cast<int>((best + unit - 1) / unit);
        column_left_[c + 1] = column_left_[c] + pixels + chrome;
    }
}

std::size_t GridGeometry::row_at(std::int64_t y) const {
    return heights_.row_at(y);
}

std::size_t GridGeometry::column_at(int x) const {
    if (column_left_.size() < 2 || x <= 0)
        return 0;
    auto it = std::upper_bound(column_left_.begin(), column_left_.end(), x);
    const std::size_t column = static_cast<std::size_t>(it - column_left_.begin()) - 1;
    return std::min(column, column_left_.size() - 2);
}

} // namespace sqlpane::ui
