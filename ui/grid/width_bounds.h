#pragma once

#include "db/rows.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace sqlpane::ui {

// How a column's bytes map onto characters.
enum class Encoding { utf8, ascii_compatible, wide };

// Bounds on what values paint, in 1/64 px, from the font's own advances:
// Qt's advances are whole 1/64 px, so a value has a bound equal to its
// measured width unless kerning moves it, by a pixel or two at most, well
// inside the cell's padding.
class WidthBounds {
  public:
    static constexpr int unit = 64;

    explicit WidthBounds(const QFont& font);

    // Readies the bounds for one column's values.
    void set_column(const db::Column& column);

    // The same advances for a fetch to bound values with.
    db::WidthTable table() const;

    // What one byte of the column's values may add to a line at most.
    int per_byte() const { return per_byte_; }

    // A bound on the width of a value's widest line, made exact (character
    // by character) where a quick one passes `threshold`. Inline, as it runs
    // for every value a rebuild looks at.
    std::int64_t of(std::string_view bytes, bool has_break, std::int64_t threshold) {
        if (encoding_ == Encoding::wide)
            return static_cast<std::int64_t>(bytes.size() / 2 + 1) * other_;
        std::int64_t sum = 0, widest = 0;
        unsigned high = 0;
        if (!has_break) {
            for (char ch : bytes) {
                const auto b = static_cast<unsigned char>(ch);
                sum += table_[b];
                high |= b;
            }
            widest = sum;
        } else {
            for (char ch : bytes) {
                const auto b = static_cast<unsigned char>(ch);
                high |= b;
                if (b == '\n' || b == '\r') {
                    widest = std::max(widest, sum);
                    sum = 0;
                } else {
                    sum += table_[b];
                }
            }
            widest = std::max(widest, sum);
        }
        if (widest <= threshold || encoding_ != Encoding::utf8 || !(high & 0x80))
            return widest + overhang_;
        return exact_utf8(bytes) + overhang_;
    }

    // How far a line's last glyph may reach past its advance (the '/' of
    // one font, the 'x' of another): a line that fits by its advances alone
    // can still wrap by that much.
    int overhang() const { return overhang_; }

    // An estimate of the lines a value wraps to at `wrap` (1/64 px): each
    // of its lines as many times as its bound passes the wrap width. Word
    // wrapping may need a line more; the grid lays out what it paints.
    std::uint32_t wrapped_lines(std::string_view bytes, std::int64_t wrap) const;

  private:
    int measured(const QString& text) const;
    int advance_of(char32_t code);
    // Character by character, each measured once in whatever font has it.
    std::int64_t exact_utf8(std::string_view bytes);

    QFontMetricsF metrics_;
    std::array<int, 128> ascii_{};
    std::array<int, 256> table_{};
    int widest_ascii_ = 0, widest_numeric_ = 0, other_ = 0, per_byte_ = 0, overhang_ = 0;
    Encoding encoding_ = Encoding::utf8;
    std::unordered_map<char32_t, int> cache_;
};

// The lines a value has: CR, LF and CR LF each end one.
inline int line_count(std::string_view bytes) {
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

inline bool holds_break(std::string_view bytes) {
    if (bytes.size() > 64)
        return std::memchr(bytes.data(), '\n', bytes.size()) ||
               std::memchr(bytes.data(), '\r', bytes.size());
    // Short values, the usual case, are cheaper to walk than to hand to memchr.
    for (const char c : bytes)
        if (c == '\n' || c == '\r')
            return true;
    return false;
}

// The painted width of a text (1/64 px): its widest line, capped.
std::int64_t text_width(const QString& text, const QFontMetricsF& metrics, std::int64_t cap);

} // namespace sqlpane::ui
