#include "ui/grid/grid_geometry.h"

#include "ui/grid/cell_layout.h"
#include "ui/grid/width_bounds.h"

#include <algorithm>
#include <cstring>

namespace sqlpane::ui {
namespace {

int line_count(std::string_view bytes) {
    int lines = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++lines;
        } else if (bytes[i] == '\r') {
            ++lines;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        }
    }
    return lines;
}

bool holds_break(std::string_view bytes) {
    return std::memchr(bytes.data(), '\n', bytes.size()) ||
           std::memchr(bytes.data(), '\r', bytes.size());
}

constexpr int unit = WidthBounds::unit;

} // namespace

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
    rows_ = row_count;
    laid_out_ = measured_ = 0;
    text_line_ = laid_out_height(*lay_out(QStringLiteral("Xg"), font, wrap_width));
    line_height_ = text_line_ + 2 * padding_y;
    const std::size_t stored_rows = std::min(row_count, rows.row_count());
    const std::size_t stored_columns = std::min(column_count, rows.column_count());
    const int chrome = 2 * padding_x + 2 * gap;

    column_left_.assign(column_count + 1, 0);
    tall_.clear();
    tall_rows_ = 0;
    std::vector<int> heights; // per row once any row is taller than one line

    auto measure = [&](std::size_t r, std::size_t c) {
        ++measured_;
        return text_width(text.shown_text(r, c), metrics, wrap);
    };
    auto note_height = [&](std::size_t r, int h) {
        if (h <= line_height_)
            return;
        if (heights.empty())
            heights.assign(stored_rows, 0);
        heights[r] = std::max(heights[r], h);
    };

    // Whether the fetch bounded the values with this very font.
    const bool noted = rows.width_table() && *rows.width_table() == bounds.table() &&
                       stored_rows == rows.row_count();
    bool candidate_lines_noted = false; // the fetch's line counts are for whole rows
    for (std::size_t c = 0; c < column_count; ++c) {
        std::int64_t best = std::int64_t(min_width) * unit; // 1/64 px
        if (c < stored_columns) {
            const db::Column& column = rows.columns()[c];
            bounds.set_column(column);
            const std::int64_t byte_bound = bounds.per_byte();
            const bool binary = column.is_binary();
            // The values that are longest by bytes first: most often the widest.
            if (stored_rows == rows.row_count())
                for (int i = 0; i < column.longest.count; ++i)
                    best = std::max(best, measure(column.longest.rows[i], c));
            if (column.has_null)
                best = std::max(best, text_width(QStringLiteral("NULL"), metrics, wrap));
            std::size_t first = 0;
            if (rows.has_header() && stored_rows > 0) { // the name: in its own character set
                first = 1;
                const std::int64_t name_width = measure(0, c);
                best = std::max(best, name_width);
                if (name_width >= wrap || holds_break(rows.cell(0, c))) {
                    ++laid_out_;
                    note_height(0,
                                laid_out_height(*lay_out(text.shown_text(0, c), font, wrap_width)) +
                                    2 * padding_y);
                }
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
                    best = std::max(best, measure(longest, c));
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
                if (bound > wrap) {
                    // It may really pass the wrap width: only this is laid out.
                    ++laid_out_;
                    const auto layout = lay_out(text.shown_text(r, c), font, wrap_width);
                    note_height(r, laid_out_height(*layout) + 2 * padding_y);
                } else if (has_break) {
                    note_height(r, lines * text_line_ + 2 * padding_y);
                }
            };
            // The fetch noted, with this font's advances, the values that may
            // be the widest and the rows that may be taller: only those are
            // looked at, unless more values could be wider than it kept.
            const bool fetched = noted && column.noted;
            bool widths_known = binary;
            if (fetched) {
                const auto& widest = column.widest;
                for (int i = 0; i < widest.count; ++i) {
                    const std::size_t r = widest.rows[i];
                    if (r < first)
                        continue;
                    if (static_cast<std::int64_t>(widest.bytes[i]) <= best + slack)
                        break;
                    best = std::max(best, measure(r, c));
                }
                // Every value left out has a bound no higher than the last kept.
                widths_known =
                    best >= wrap || widest.count < widest.kept ||
                    static_cast<std::int64_t>(widest.bytes[widest.kept - 1]) <= best + slack;
                // A row none of whose values may wrap is as tall as its lines.
                for (const db::Rows::TallCandidate& t : rows.tall_candidates()) {
                    if (t.row < first || t.row >= stored_rows)
                        continue;
                    if (t.may_wrap)
                        look_at(t.row, false, true);
                    else if (!candidate_lines_noted)
                        note_height(t.row, static_cast<int>(t.lines) * text_line_ + 2 * padding_y);
                }
                candidate_lines_noted = true;
            }
            if (!fetched || !widths_known)
                for (std::size_t r = first; r < stored_rows && !binary; ++r)
                    look_at(r, !widths_known, !fetched);
            std::make_heap(candidates.begin(), candidates.end());
            while (!candidates.empty() && candidates.front().first > best + slack && best < wrap) {
                std::pop_heap(candidates.begin(), candidates.end());
                best = std::max(best, measure(candidates.back().second, c));
                candidates.pop_back();
            }
            best = std::min(best, wrap);
        }
        const int pixels = static_cast<int>((best + unit - 1) / unit);
        column_left_[c + 1] = column_left_[c] + pixels + chrome;
    }

    // Runs of neighbouring rows of one height: a result whose every row
    // holds a line break is one run, not a million entries.
    std::int64_t extra = 0;
    tall_rows_ = 0;
    for (std::size_t r = 0; r < heights.size(); ++r) {
        const int h = heights[r];
        if (h == 0)
            continue;
        ++tall_rows_;
        if (!tall_.empty() && tall_.back().first + tall_.back().count == r &&
            tall_.back().height == h) {
            ++tall_.back().count;
        } else {
            tall_.push_back({r, 1, h, extra});
        }
        extra += h - line_height_;
    }
}

// The run at or before a row, or null.
const GridGeometry::TallRun* GridGeometry::run_before(std::size_t row) const {
    auto it = std::upper_bound(tall_.begin(), tall_.end(), row,
                               [](std::size_t r, const TallRun& t) { return r < t.first; });
    return it == tall_.begin() ? nullptr : &*std::prev(it);
}

std::int64_t GridGeometry::row_top(std::size_t row) const {
    std::int64_t extra = 0;
    if (const TallRun* run = run_before(row)) {
        const std::size_t inside = std::min(row - run->first, run->count);
        extra =
            run->extra_before + static_cast<std::int64_t>(inside) * (run->height - line_height_);
    }
    return static_cast<std::int64_t>(row) * line_height_ + extra;
}

int GridGeometry::row_height(std::size_t row) const {
    const TallRun* run = run_before(row);
    return run && row < run->first + run->count ? run->height : line_height_;
}

std::size_t GridGeometry::row_at(std::int64_t y) const {
    if (rows_ == 0 || y <= 0)
        return 0;
    std::size_t low = 0, high = rows_ - 1; // the last row whose top is <= y
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        if (row_top(mid) <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

std::size_t GridGeometry::column_at(int x) const {
    if (column_left_.size() < 2 || x <= 0)
        return 0;
    auto it = std::upper_bound(column_left_.begin(), column_left_.end(), x);
    const std::size_t column = static_cast<std::size_t>(it - column_left_.begin()) - 1;
    return std::min(column, column_left_.size() - 2);
}

} // namespace sqlpane::ui
