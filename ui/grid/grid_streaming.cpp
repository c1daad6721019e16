// Sizing the rows of a result while they arrive. When the fetch bounds the
// values with the grid's own font, the grid takes what it noted (a few
// widest values per column and the rows that may be tall) and looks at no
// value itself; otherwise, and for rows the fetch has not yet handed over,
// each value is looked at once, in slices of rows that stop at a deadline,
// so that the window's thread never waits long however fast rows come in.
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
    stream_noted_ = rows.width_table() && *rows.width_table() == stream_bounds_->table();
    stream_noted_rows_ = stream_tall_seen_ = 0;
    const std::size_t columns = std::min(column_count, rows.column_count());
    if (rows.has_header() && rows.row_count() > 0) {
        heights_.append(1);
        for (std::size_t c = 0; c < columns; ++c)
            size_name(rows, text, c, font, *stream_metrics_, stream_[c].width);
    }
    looked_ = heights_.size();
    column_left_.assign(column_count + 1, 0);
    place_stream_columns();
}

bool GridGeometry::grow(const db::Rows& rows, const CellText& text, std::size_t upto,
                        const QDeadlineTimer& deadline) {
    const std::size_t columns = std::min(stream_.size(), rows.column_count());
    upto = std::min(upto, rows.row_count());
    const std::size_t target = upto;
    // Whether each column's values are looked at here, or taken from the notes.
    std::vector<char> look(columns, 1);
    if (stream_noted_) {
        const db::Rows::Notes notes = rows.notes(stream_tall_seen_);
        stream_tall_seen_ += notes.tall.size();
        // Rows past the notes wait for the next ones, unless the fetch has
        // handed over nothing since the last look: rows that trickle in are
        // looked at here.
        const bool moved = notes.rows != stream_noted_rows_;
        stream_noted_rows_ = notes.rows;
        if (moved) {
            upto = std::max(heights_.size(), std::min(upto, notes.rows));
            if (heights_.size() < upto)
                heights_.append(upto - heights_.size());
            for (std::size_t c = 0; c < columns; ++c)
                look[c] = !rows.columns()[c].noted;
        }
        for (std::size_t c = 0; c < columns && c < notes.widest.size(); ++c)
            if (rows.columns()[c].noted)
                take_widest(rows, text, c, notes.widest[c], notes.has_null[c] != 0);
        heights_.raise_many([&](auto raise) {
            for (const db::Rows::TallCandidate& t : notes.tall)
                if (t.row < heights_.size() && !(rows.has_header() && t.row == 0))
                    raise(t.row, lines_high(t.lines), t.may_wrap);
        });
    }
    if (std::find(look.begin(), look.end(), 1) == look.end()) {
        looked_ = heights_.size();
        place_stream_columns();
        return heights_.size() >= target;
    }
    // The rows the notes have covered are in already; the others' columns
    // still to be looked at are, from `looked_` on.
    if (looked_ > heights_.size())
        looked_ = heights_.size();
    while (looked_ < upto) {
        const std::size_t from = looked_;
        const std::size_t to = std::min(upto, from + slice_rows);
        if (heights_.size() < to)
            heights_.append(to - heights_.size());
        for (std::size_t c = 0; c < columns; ++c)
            if (look[c])
                look_at(rows, text, c, from, to);
        looked_ = to;
        if (deadline.hasExpired())
            break;
    }
    place_stream_columns();
    return looked_ >= target;
}

void GridGeometry::take_widest(const db::Rows& rows, const CellText& text, std::size_t c,
                               const db::TopRows<16>& widest, bool has_null) {
    StreamColumn& state = stream_[c];
    ColumnWidth& width = state.width;
    if (has_null)
        width.best = std::max(width.best, null_width_);
    const std::size_t first = rows.has_header() ? 1 : 0;
    for (int i = 0; i < widest.count && width.best < wrap_units; ++i) {
        const std::size_t r = widest.rows[i];
        const auto bound = static_cast<std::int64_t>(widest.bytes[i]);
        if (bound <= width.best + slack)
            break;
        if (r < first || std::find(state.measured_rows.begin(), state.measured_rows.end(), r) !=
                             state.measured_rows.end())
            continue;
        if (!width.may_measure()) {
            width.best = std::max(width.best, width.scaled(bound));
            break;
        }
        measure(width, text.shown_text(r, c), *stream_metrics_, bound);
        state.measured_rows.push_back(r);
    }
    // Every value left out has a bound no higher than the last kept.
    const auto lowest_kept = static_cast<std::int64_t>(widest.bytes[widest.kept - 1]);
    if (width.best < wrap_units && widest.count == widest.kept && lowest_kept > width.best + slack)
        width.best = std::max(width.best, width.scaled(lowest_kept));
}

void GridGeometry::look_at(const db::Rows& rows, const CellText& text, std::size_t c,
                           std::size_t from, std::size_t to) {
    WidthBounds& bounds = *stream_bounds_;
    StreamColumn& state = stream_[c];
    ColumnWidth& width = state.width;
    const db::Column& column = rows.columns()[c];
    bounds.set_column(column);
    const std::int64_t byte_bound = bounds.per_byte();
    const bool textual = column.is_textual(), binary = column.is_binary();
    for (std::size_t r = from; r < to; ++r) {
        if (rows.is_null(r, c)) {
            width.best = std::max(width.best, null_width_);
            continue;
        }
        const std::string_view bytes = rows.cell(r, c);
        if (binary) { // hex digits are alike: longer is wider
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
        const std::int64_t bound = bounds.of(bytes, has_break, std::min(width.best, wrap_units));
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
