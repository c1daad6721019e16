#include "ui/grid_geometry.h"

#include <QList>

#include <algorithm>
#include <map>

namespace sqlpane::ui {
namespace {

// Width of the widest line of a text, before wrapping.
int text_width(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

// The rows of a column's longest values among the first `shown` rows: noted
// while the result was fetched when all of it is shown, else looked for.
db::LongestValues longest_values(const db::Rows& rows, std::size_t c, std::size_t shown,
                                 bool& any_null) {
    const db::Column& column = rows.columns()[c];
    if (shown == rows.row_count()) {
        any_null = column.has_null;
        return column.longest;
    }
    db::LongestValues found;
    any_null = false;
    for (std::size_t r = 0; r < shown; ++r) {
        found.note(r, rows.cell_bytes(r, c));
        any_null = any_null || rows.is_null(r, c);
    }
    return found;
}

int wrapped_height(const QString& text, int width, const QFontMetrics& metrics) {
    return metrics
        .boundingRect(QRect(0, 0, width, 1 << 24), Qt::AlignCenter | Qt::TextWordWrap, text)
        .height();
}

} // namespace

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
                           std::size_t column_count, const QFontMetrics& metrics) {
    rows_ = row_count;
    line_height_ = metrics.height() + 2 * padding_y;
    const std::size_t stored_rows = std::min(row_count, rows.row_count());
    const std::size_t stored_columns = std::min(column_count, rows.column_count());
    const int chrome = 2 * padding_x + 2 * gap;

    column_left_.assign(column_count + 1, 0);
    tall_.clear();
    std::map<std::size_t, int> tall_heights;

    for (std::size_t c = 0; c < column_count; ++c) {
        int width = min_width;
        if (c < stored_columns) {
            // The few longest values by bytes stand for the column.
            bool any_null = false;
            const db::LongestValues longest = longest_values(rows, c, stored_rows, any_null);
            for (int i = 0; i < longest.count; ++i)
                width = std::max(width, text_width(text.text(longest.rows[i], c), metrics));
            if (stored_rows > 0)
                width = std::max(width, text_width(text.text(0, c), metrics));
            if (any_null)
                width = std::max(width, metrics.horizontalAdvance(QStringLiteral("NULL")));
            width = std::min(width, wrap_width);

            // Only values that may need more than one line are measured.
            const db::Column& column = rows.columns()[c];
            const bool may_wrap =
                !column.is_binary() &&
                (column.has_line_break ||
                 column.max_bytes * static_cast<std::uint64_t>(metrics.maxWidth()) >
                     static_cast<std::uint64_t>(wrap_width));
            if (may_wrap) {
                for (std::size_t r = 0; r < stored_rows; ++r) {
                    const std::string_view bytes = rows.cell(r, c);
                    const bool has_break =
                        column.has_line_break && (bytes.find('\n') != std::string_view::npos ||
                                                  bytes.find('\r') != std::string_view::npos);
                    const bool long_enough =
                        bytes.size() * static_cast<std::uint64_t>(metrics.maxWidth()) > wrap_width;
                    if (!has_break && !long_enough)
                        continue;
                    const int h =
                        wrapped_height(text.text(r, c), wrap_width, metrics) + 2 * padding_y;
                    if (h > line_height_) {
                        int& tallest = tall_heights[r];
                        tallest = std::max(tallest, h);
                    }
                }
            }
        }
        column_left_[c + 1] = column_left_[c] + width + chrome;
    }

    std::int64_t extra = 0;
    tall_.reserve(tall_heights.size());
    for (auto [row, h] : tall_heights) {
        extra += h - line_height_;
        tall_.push_back({row, h, extra});
    }
}

std::int64_t GridGeometry::row_top(std::size_t row) const {
    auto it = std::lower_bound(tall_.begin(), tall_.end(), row,
                               [](const TallRow& t, std::size_t r) { return t.row < r; });
    const std::int64_t extra = it == tall_.begin() ? 0 : std::prev(it)->extra_through;
    return static_cast<std::int64_t>(row) * line_height_ + extra;
}

int GridGeometry::row_height(std::size_t row) const {
    auto it = std::lower_bound(tall_.begin(), tall_.end(), row,
                               [](const TallRow& t, std::size_t r) { return t.row < r; });
    return it != tall_.end() && it->row == row ? it->height : line_height_;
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
