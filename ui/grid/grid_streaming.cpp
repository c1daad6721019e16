// Sizing the rows of a result while they arrive: each value is looked at
// once, in slices of rows that stop at a deadline, so that the window's
// thread never waits long however fast rows come in.
#include "ui/grid/cell_layout.h"
#include "ui/grid/grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace sqlpane::ui {
namespace {

constexpr std::size_t slice_rows = 2048; // rows between looks at the clock

} // namespace

void GridGeometry::begin_stream(const db::Rows& rows, const CellText& text,
                                std::size_t column_count, const QFont& font) {
    laid_out_ = measured_ = 0;
    set_lines(font);
    heights_.reset(0, line_height_);
    stream_bounds_ = std::make_unique<WidthBounds>(font);
    stream_metrics_ = std::make_unique<QFontMetricsF>(font);
    null_width_ = text_width(QStringLiteral("NULL"), *stream_metrics_, wrap_units);
    stream_.assign(column_count, {});
    const std::size_t columns = std::min(column_count, rows.column_count());
    if (rows.has_header() && rows.row_count() > 0) {
        heights_.append(1);
        for (std::size_t c = 0; c < columns; ++c)
            size_name(rows, text, c, font, *stream_metrics_, stream_[c].width);
    }
    column_left_.assign(column_count + 1, 0);
    place_stream_columns();
}

bool GridGeometry::grow(const db::Rows& rows, const CellText& text, std::size_t upto,
                        const QDeadlineTimer& deadline) {
    const std::size_t columns = std::min(stream_.size(), rows.column_count());
    upto = std::min(upto, rows.row_count());
    WidthBounds& bounds = *stream_bounds_;
    while (heights_.size() < upto) {
        const std::size_t from = heights_.size();
        const std::size_t to = std::min(upto, from + slice_rows);
        heights_.append(to - from);
        for (std::size_t c = 0; c < columns; ++c) {
            StreamColumn& state = stream_[c];
            ColumnWidth& width = state.width;
            const db::Column& column = rows.columns()[c];
            bounds.set_column(column);
            const std::int64_t byte_bound = bounds.per_byte();
            const bool textual = column.is_textual();
            for (std::size_t r = from; r < to; ++r) {
                if (rows.is_null(r, c)) {
                    width.best = std::max(width.best, null_width_);
                    continue;
                }
                const std::string_view bytes = rows.cell(r, c);
                if (column.is_binary()) { // hex digits are alike: longer is wider
                    if (bytes.size() > state.longest_binary) {
                        state.longest_binary = bytes.size();
                        measure(width, text.shown_text(r, c), *stream_metrics_);
                    }
                    continue;
                }
                const std::int64_t coarse = static_cast<std::int64_t>(bytes.size()) * byte_bound;
                const bool may_widen = width.best < wrap_units && coarse > width.best + slack;
                const bool has_break = textual && holds_break(bytes);
                if (!may_widen && coarse + bounds.overhang() <= wrap_units && !has_break)
                    continue;
                const std::int64_t bound =
                    bounds.of(bytes, has_break, std::min(width.best, wrap_units));
                // Values past the measuring limit, or like those measured, are
                // taken at their bound scaled as the measured ones were.
                if (may_widen && width.scaled(bound) > width.best + slack) {
                    if (width.may_measure())
                        measure(width, text.shown_text(r, c), *stream_metrics_, bound);
                    else
                        width.best = std::max(width.best, width.scaled(bound));
                }
                note_height(r, bytes, bound, has_break ? line_count(bytes) : 1, bounds);
            }
        }
        if (deadline.hasExpired())
            break;
    }
    place_stream_columns();
    return heights_.size() >= upto;
}

void GridGeometry::place_stream_columns() {
    const int chrome = 2 * padding_x + 2 * gap;
    for (std::size_t c = 0; c < stream_.size(); ++c) {
        const std::int64_t best = std::min(stream_[c].width.best, wrap_units);
        const int pixels =
            static_cast<int>((best + WidthBounds::unit - 1) / WidthBounds::unit) + chrome;
        stream_[c].pixels = std::max(stream_[c].pixels, pixels); // only grows
        column_left_[c + 1] = column_left_[c] + stream_[c].pixels;
    }
}

} // namespace sqlpane::ui
