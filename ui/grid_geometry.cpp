#include "ui/grid_geometry.h"

#include "db/charset.h"
#include "ui/cell_layout.h"

#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace sqlpane::ui {
namespace {

// What a character may paint at most, from the font, in 1/64 px: each
// ASCII character's own advance, and one bound for every other character,
// from whatever font supplies it (CJK and emoji are about one em, never two
// line heights).
struct Advances {
    static constexpr int unit = 64;
    std::array<int, 128> ascii{};
    int other = 0;
    int widest_ascii = 0;   // printable ASCII
    int widest_numeric = 0; // what numbers, dates and times are made of

    explicit Advances(const QFont& font) {
        const QFontMetricsF f(font);
        const QFontMetrics m(font);
        const int tab = static_cast<int>(QTextOption().tabStopDistance() * unit) + unit;
        for (int c = 32; c < 127; ++c)
            widest_ascii =
                std::max(widest_ascii, ascii[static_cast<std::size_t>(c)] = static_cast<int>(
                                           std::ceil(f.horizontalAdvance(QChar(c)) * unit)));
        for (int c = 0; c < 32; ++c)
            ascii[c] = widest_ascii; // drawn, if at all, as a box
        ascii['\t'] = tab;
        ascii['\n'] = ascii['\r'] = 0;
        ascii[127] = widest_ascii;
        for (char c : std::string_view("0123456789.-+:eE "))
            widest_numeric = std::max(widest_numeric, ascii[static_cast<unsigned char>(c)]);
        other = std::max(m.maxWidth(), 2 * m.height()) * unit;
    }
};

// How a column's bytes map onto characters.
enum class Encoding { utf8, ascii_compatible, wide };

Encoding encoding_of(const db::Column& column) {
    const db::Codec codec = db::codec_of_charset(column.charset);
    if (codec.encoding == "UTF-8")
        return Encoding::utf8;
    if (codec.encoding.rfind("UTF-16", 0) == 0 || codec.encoding.rfind("UTF-32", 0) == 0)
        return Encoding::wide;
    return Encoding::ascii_compatible;
}

// What one byte of a column's values may add to a line at most (1/64 px).
int per_byte(const db::Column& column, Encoding encoding, const Advances& a) {
    if (!column.is_textual())
        return a.widest_numeric;
    const int ascii = column.has_tab ? a.ascii['\t'] : a.widest_ascii;
    switch (encoding) {
    case Encoding::utf8:
        return std::max(ascii, (a.other + 1) / 2); // beyond ASCII, two bytes or more
    case Encoding::wide:
        return std::max(ascii, (a.other + 1) / 2);
    case Encoding::ascii_compatible:
        break;
    }
    return std::max(ascii, a.other);
}

// A bound on the width in pixels of the widest line of a value, without
// laying it out.
std::int64_t width_bound(std::string_view bytes, Encoding encoding, const Advances& a) {
    std::int64_t sum = 0;
    if (encoding == Encoding::wide)
        return static_cast<std::int64_t>(bytes.size() / 2 + 1) * a.other / Advances::unit;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            sum += a.ascii[b];
        else if (encoding == Encoding::ascii_compatible || b >= 0xc0)
            sum += a.other; // a lead byte stands for its whole character
    }
    // Kerning moves a line by a pixel or two at most, well inside the cell's
    // padding, so the sum of the advances stands as the bound.
    return (sum + Advances::unit - 1) / Advances::unit;
}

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

// The painted width of a text: its widest line, capped at the wrap width.
int text_width(const QString& text, const QFontMetrics& metrics, int cap) {
    int widest = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        for (QStringView part : line.split(QLatin1Char('\r')))
            widest = std::max(widest, metrics.horizontalAdvance(part.toString()));
        if (widest >= cap)
            return cap;
    }
    return widest;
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
                           std::size_t column_count, const QFont& font) {
    const QFontMetrics metrics(font);
    const Advances advances(font);
    rows_ = row_count;
    laid_out_ = measured_ = 0;
    text_line_ = laid_out_height(*lay_out(QStringLiteral("Xg"), font, wrap_width));
    line_height_ = text_line_ + 2 * padding_y;
    const std::size_t stored_rows = std::min(row_count, rows.row_count());
    const std::size_t stored_columns = std::min(column_count, rows.column_count());
    const int chrome = 2 * padding_x + 2 * gap;

    column_left_.assign(column_count + 1, 0);
    tall_.clear();
    std::vector<int> heights; // per row once any row is taller than one line

    auto measure = [&](std::size_t r, std::size_t c) {
        ++measured_;
        return text_width(text.shown_text(r, c), metrics, wrap_width);
    };
    auto note_height = [&](std::size_t r, int h) {
        if (h <= line_height_)
            return;
        if (heights.empty())
            heights.assign(stored_rows, 0);
        heights[r] = std::max(heights[r], h);
    };

    for (std::size_t c = 0; c < column_count; ++c) {
        int best = min_width;
        if (c < stored_columns) {
            const db::Column& column = rows.columns()[c];
            const Encoding encoding = encoding_of(column);
            const std::int64_t byte_bound = per_byte(column, encoding, advances);
            const bool binary = column.is_binary();
            // The values that are longest by bytes first: most often the widest.
            if (stored_rows == rows.row_count())
                for (int i = 0; i < column.longest.count; ++i)
                    best = std::max(best, measure(column.longest.rows[i], c));
            if (column.has_null)
                best = std::max(best, metrics.horizontalAdvance(QStringLiteral("NULL")));
            std::size_t first = 0;
            if (rows.has_header() && stored_rows > 0) { // the name: in its own character set
                first = 1;
                const int name_width = measure(0, c);
                best = std::max(best, name_width);
                if (name_width >= wrap_width || holds_break(rows.cell(0, c))) {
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
            for (std::size_t r = first; r < stored_rows; ++r) {
                const std::string_view bytes = rows.cell(r, c);
                const std::int64_t coarse =
                    (static_cast<std::int64_t>(bytes.size()) * byte_bound + Advances::unit - 1) /
                    Advances::unit;
                const bool may_widen = best < wrap_width && coarse > best;
                const bool may_wrap = !binary && coarse > wrap_width;
                const bool has_break = breaks && holds_break(bytes);
                if (!may_widen && !may_wrap && !has_break)
                    continue;
                if (binary) { // hex: as wide as its length says
                    best = std::max(best, measure(r, c));
                    continue;
                }
                const std::int64_t bound =
                    (may_widen || may_wrap) ? width_bound(bytes, encoding, advances) : 0;
                if (may_widen && bound > best)
                    candidates.emplace_back(bound, r);
                if (bound > wrap_width) {
                    // It may really pass the wrap width: only this is laid out.
                    ++laid_out_;
                    const auto layout = lay_out(text.shown_text(r, c), font, wrap_width);
                    note_height(r, laid_out_height(*layout) + 2 * padding_y);
                } else if (has_break) {
                    note_height(r, line_count(bytes) * text_line_ + 2 * padding_y);
                }
            }
            std::make_heap(candidates.begin(), candidates.end());
            while (!candidates.empty() && candidates.front().first > best && best < wrap_width) {
                std::pop_heap(candidates.begin(), candidates.end());
                best = std::max(best, measure(candidates.back().second, c));
                candidates.pop_back();
            }
            best = std::min(best, wrap_width);
        }
        column_left_[c + 1] = column_left_[c] + best + chrome;
    }

    std::int64_t extra = 0;
    for (std::size_t r = 0; r < heights.size(); ++r) {
        if (heights[r] == 0)
            continue;
        extra += heights[r] - line_height_;
        tall_.push_back({r, heights[r], extra});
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
