/*
 * Bounds how wide a value paints without laying it out, by adding up font advances in 1/64 px. The
 * constructor measures the font, set_column() turns that into a table of what each byte adds for
 * one column's encoding, and the per-value methods sum over that table. Bytes beyond ASCII are
 * charged one generous width; exact_utf8() replaces it with measured advances where the quick sum
 * is too coarse. set_column() must run before a column's values are bounded.
 */
#include "ui/grid/width_bounds.h"

#include "db/charset.h"
#include "ui/grid/grid_geometry.h"

#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QStringView>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace sqlpane::ui {
namespace {

Encoding encoding_of(const db::Column& column) {
    const db::Codec codec = db::codec_of_charset(column.charset);
    if (codec.encoding == "UTF-8")
        return Encoding::utf8;
    if (codec.wide())
        return Encoding::wide;
    // Multi-byte sets other than UTF-8 and the wide ones land here too; each of their high bytes
    // is charged a full character, which makes the bound wider, not narrower.
    return Encoding::ascii_compatible;
}

} // namespace

WidthBounds::WidthBounds(const QFont& font) : metrics_(font) {
    // Every result measures the same font or two again: what they give is
    // kept, by the font's description, for the thread that asks.
    struct Measures {
        std::array<int, 128> ascii;
        int widest_ascii, widest_numeric, other, overhang;
    };
    // One map per thread needs no lock. Entries are not removed, so it grows by one for each
    // different font.
    thread_local QHash<QString, Measures> known;
    const QString key = font.key();
    if (const auto it = known.constFind(key); it != known.constEnd()) {
        ascii_ = it->ascii;
        widest_ascii_ = it->widest_ascii;
        widest_numeric_ = it->widest_numeric;
        other_ = it->other;
        overhang_ = it->overhang;
        return;
    }
    const QFontMetrics m(font);
    for (int c = 32; c < 127; ++c)
        widest_ascii_ = std::max(widest_ascii_,
                                 ascii_[static_cast<std::size_t>(c)] = measured(QString(QChar(c))));
    // A negative right bearing means the glyph reaches past its advance: -0.5 px gives an overhang
    // of 32. The space is left out, as it paints nothing.
    for (int c = 33; c < 127; ++c)
        overhang_ = std::max(
            overhang_,
            static_cast<int>(std::ceil(std::max(0.0, -metrics_.rightBearing(QChar(c))) * unit)));
    for (int c = 0; c < 32; ++c)
        ascii_[static_cast<std::size_t>(c)] = widest_ascii_; // drawn, if at all, as a box
    // A tab reaches the next tab stop: at most a whole stop's distance.
    // QTextOption's own distance is -1, "the default", which is what
    // the font's advance of a tab gives.
    const qreal stop = QTextOption().tabStopDistance() > 0
                           ? QTextOption().tabStopDistance()
                           : metrics_.horizontalAdvance(QStringLiteral("\t"));
    // Has to follow the loop over the control characters, which would overwrite it. The extra unit
    // is one whole pixel of slack.
    ascii_['\t'] = static_cast<int>(std::ceil(stop * unit)) + unit;
    ascii_['\n'] = ascii_['\r'] = 0;
    ascii_[127] = widest_ascii_;
    for (char c : std::string_view("0123456789.-+:eE "))
        widest_numeric_ = std::max(widest_numeric_, ascii_[static_cast<unsigned char>(c)]);
    // Any character beyond ASCII, from whatever font supplies it: CJK
    // and emoji are about an em, never two line heights.
    other_ = std::max(m.maxWidth(), 2 * m.height()) * unit;
    known.insert(key, {ascii_, widest_ascii_, widest_numeric_, other_, overhang_});
}

void WidthBounds::set_column(const db::Column& column) {
    encoding_ = encoding_of(column);
    for (std::size_t b = 0; b < 128; ++b)
        table_[b] = ascii_[b];
    // In UTF-8 the continuation bytes 0x80 to 0xbf add nothing, so the two bytes of é count as one
    // character.
    for (std::size_t b = 128; b < 256; ++b) // a lead byte stands for its character
        table_[b] = encoding_ == Encoding::utf8 && b < 0xc0 ? 0 : other_;
    int widest = column.is_textual() ? widest_ascii_ : widest_numeric_;
    if (column.has_tab)
        widest = std::max(widest, ascii_['\t']);
    // The half is rounded up so that two bytes still cover a character: 1921 gives 961, and twice
    // that is 1922.
    per_byte_ = encoding_ == Encoding::ascii_compatible
                    ? std::max(widest, other_)
                    : std::max(widest, (other_ + 1) / 2); // two bytes or more beyond ASCII
}

// Depends on the font alone, so it can be called before set_column().
db::WidthTable WidthBounds::table() const {
    db::WidthTable t;
    for (std::size_t b = 0; b < 128; ++b)
        t.ascii[b] = ascii_[b];
    t.other = other_;
    t.wrap = std::int64_t(GridGeometry::wrap_width) * unit;
    t.overhang = overhang_;
    return t;
}

std::uint32_t WidthBounds::wrapped_lines(std::string_view bytes, std::int64_t wrap) const {
    std::uint32_t lines = 0;
    std::int64_t line = 0;
    auto end_line = [&] {
        // Rounds up, and an empty line still counts as one: a line of 2500 at a wrap of 1000 takes
        // 3. `wrap` must be above zero.
        lines += static_cast<std::uint32_t>(std::max<std::int64_t>(1, (line + wrap - 1) / wrap));
        line = 0;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n' || b == '\r') {
            // The LF of a CR LF is passed over, since the CR has already ended the line.
            if (!(b == '\n' && i > 0 && bytes[i - 1] == '\r'))
                end_line();
        } else {
            line += table_[b];
        }
    }
    // The last line has no break to end it, so an empty value gives 1 line and "a\r\nb" gives 2.
    end_line();
    return lines;
}

int WidthBounds::measured(const QString& text) const {
    // Rounded up, so that a stored advance is not below the measured one.
    return static_cast<int>(std::ceil(metrics_.horizontalAdvance(text) * unit));
}

int WidthBounds::advance_of(char32_t code) {
    auto [it, added] = cache_.try_emplace(code, 0);
    if (added)
        it->second = measured(QString::fromUcs4(&code, 1));
    return it->second;
}

std::int64_t WidthBounds::exact_utf8(std::string_view bytes) {
    std::int64_t sum = 0, widest = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned b = *p;
        if (b < 0x80) {
            if (b == '\n' || b == '\r') {
                widest = std::max(widest, sum);
                sum = 0;
            } else {
                sum += ascii_[b];
            }
            ++p;
            continue;
        }
        const int length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
        // The mask keeps the lead byte's payload bits: for C3 A9, 0xc3 & 0x1f is 3, and adding the
        // six bits of A9 gives U+00E9.
        char32_t code = length == 1 ? 0xfffd : b & (0x7fu >> length);
        bool valid = length > 1 && end - p >= length;
        for (int i = 1; valid && i < length; ++i) {
            valid = (p[i] & 0xc0) == 0x80;
            code = (code << 6) | (p[i] & 0x3fu);
        }
        // A bad sequence is charged as U+FFFD and skipped by one byte only, so the next byte is
        // read afresh: a value ending in E2 82 counts two of them.
        if (!valid || code > 0x10ffff) {
            code = 0xfffd;
            p += 1;
        } else {
            p += length;
        }
        sum += advance_of(code);
    }
    return std::max(widest, sum);
}

std::int64_t text_width(const QString& text, const QFontMetricsF& metrics, std::int64_t cap) {
    std::int64_t widest = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // A CR LF leaves an empty part here, which has no width and does no harm.
        for (QStringView part : line.split(QLatin1Char('\r')))
            widest = std::max(widest,
                              static_cast<std::int64_t>(std::ceil(
                                  metrics.horizontalAdvance(part.toString()) * WidthBounds::unit)));
        // Later lines cannot change a capped result, so the rest is not measured.
        if (widest >= cap)
            return cap;
    }
    return widest;
}

} // namespace sqlpane::ui
