// Sizing the rows of a result while they arrive: each value is looked at
// once, in slices of rows that stop at a deadline, so that the window's
// thread never waits long however fast rows come in.
#include "ui/grid/cell_layout.h"
#include "ui/grid/grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace sqlpane::ui {
namespace {

constexpr int unit = WidthBounds::unit;
constexpr std::size_t slice_rows = 2048; // rows between looks at the clock

} // namespace

void GridGeometry::begin_stream(const db::Rows& rows, const CellText& text,
                                std::size_t column_count, const QFont& font) {
    laid_out_ = measured_ = 0;
    set_lines(font);
    heights_.reset(0, line_height_);
    stream_bounds_ = std::make_unique<WidthBounds>(font);
    stream_metrics_ = std::make_unique<QFontMetricsF>(font);
    null_width_ =
        text_width(QStringLiteral("NULL"), *stream_metrics_, std::int64_t(wrap_width) * unit);
    stream_.assign(column_count, {});
    for (StreamColumn& column : stream_)
        column.best = std::int64_t(min_width) * unit;
    const std::size_t columns = std::min(column_count, rows.column_count());
    if (rows.has_header() && rows.row_count() > 0) {
        heights_.append(1);
        for (std::size_t c = 0; c < columns; ++c)
            size_name(rows, text, c, font, stream_[c].best);
    }
    column_left_.assign(column_count + 1, 0);
    grow(rows, text, heights_.size(), QDeadlineTimer(0)); // the widths so far
}

bool GridGeometry::grow(const db::Rows& rows, const CellText& text, std::size_t upto,
                        const QDeadlineTimer& deadline) {
    constexpr std::int64_t slack = 2 * unit;
    const std::int64_t wrap = std::int64_t(wrap_width) * unit;
    const std::size_t columns = std::min(stream_.size(), rows.column_count());
    upto = std::min(upto, rows.row_count());
    while (heights_.size() < upto) {
        const std::size_t from = heights_.size();
        const std::size_t to = std::min(upto, from + slice_rows);
        heights_.append(to - from);
        for (std::size_t c = 0; c < columns; ++c) {
            StreamColumn& state = stream_[c];
            const db::Column& column = rows.columns()[c];
            WidthBounds& bounds = *stream_bounds_;
            bounds.set_column(column);
            const std::int64_t byte_bound = bounds.per_byte();
            const bool textual = column.is_textual();
            auto measure = [&](std::size_t r, std::int64_t bound) {
                ++measured_;
                ++state.measured;
                const std::int64_t width =
                    text_width(text.shown_text(r, c), *stream_metrics_, wrap);
                if (bound > 0)
                    state.ratio = std::max(state.ratio, double(width) / double(bound));
                return width;
            };
            for (std::size_t r = from; r < to; ++r) {
                if (rows.is_null(r, c)) {
                    state.best = std::max(state.best, null_width_);
                    continue;
                }
                const std::string_view bytes = rows.cell(r, c);
                if (column.is_binary()) { // hex digits are alike: longer is wider
                    if (bytes.size() > state.longest_binary) {
                        state.longest_binary = bytes.size();
                        state.best = std::max(state.best, measure(r, 0));
                    }
                    continue;
                }
                const std::int64_t coarse = static_cast<std::int64_t>(bytes.size()) * byte_bound;
                const bool may_widen = state.best < wrap && coarse > state.best + slack;
                const bool may_wrap = coarse > wrap;
                const bool has_break = textual && holds_break(bytes);
                if (!may_widen && !may_wrap && !has_break)
                    continue;
                const std::int64_t bound = bounds.of(bytes, has_break, std::min(state.best, wrap));
                if (may_widen && bound > state.best + slack) {
                    // Values past the measuring limit, or like those measured,
                    // are taken at their bound scaled as the measured ones were.
                    const double ratio = state.ratio > 0 ? std::min(state.ratio, 1.0) : 1.0;
                    const auto scaled = static_cast<std::int64_t>(std::ceil(double(bound) * ratio));
                    if (scaled > state.best + slack)
                        state.best = std::max(state.best, state.measured < measured_per_column
                                                              ? measure(r, bound)
                                                              : scaled);
                }
                if (bound > wrap)
                    heights_.raise(r, lines_high(bounds.wrapped_lines(bytes, wrap)), true);
                else if (has_break)
                    heights_.raise(r, lines_high(static_cast<std::uint32_t>(line_count(bytes))),
                                   false);
            }
        }
        if (deadline.hasExpired())
            break;
    }
    const int chrome = 2 * padding_x + 2 * gap;
    for (std::size_t c = 0; c < stream_.size(); ++c) {
        const std::int64_t best = std::min(stream_[c].best, wrap);
        const int pixels = static_cast<int>((best + unit - 1) / unit) + chrome;
        stream_[c].pixels = std::max(stream_[c].pixels, pixels); // only grows
        column_left_[c + 1] = column_left_[c] + stream_[c].pixels;
    }
    return heights_.size() >= upto;
}

} // namespace sqlpane::ui
