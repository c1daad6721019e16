/*
 * Makes diagnostic text fit for one line of a terminal. Diagnostics::line() escapes control
 * characters before the text reaches the sink or standard output, and describe_rows() builds a
 * short quoted picture of a result that can be passed to it.
 */
#include "ui/diagnostics.h"

#include "ui/cell_text.h"

#include <cstdio>

namespace sqlpane::ui {

// Works on bytes: ESC becomes \x1b, and the pair c2 9b becomes \x9b, without its lead byte. Other
// UTF-8 sequences pass unchanged, as does a backslash.
std::string escape_controls(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    auto escaped = [](std::string& out, unsigned char b) {
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) {
            escaped(out, b);
        } else if (b == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 controls, which some terminals obey too.
            escaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

Diagnostics::Diagnostics(Sink sink) : sink_(std::move(sink)) {}

void Diagnostics::line(const std::string& raw) const {
    // A line may quote data or typed fields; nothing in it may drive the terminal.
    const std::string text = escape_controls(raw);
    if (sink_) {
        sink_(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string describe_rows(const db::Rows& rows, std::size_t max_rows, std::size_t max_bytes) {
    const CellText text(rows);
    std::string out = "[";
    bool cut = false;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        // The byte limit is tested between rows, so the last row shown may run past it.
        if (r == max_rows || out.size() >= max_bytes) {
            cut = true;
            break;
        }
        out += r ? ", [" : "[";
        for (std::size_t c = 0; c < rows.column_count(); ++c) {
            if (c)
                out += ", ";
            if (rows.is_null(r, c)) {
                out += "NULL";
                continue;
            }
            QString value = text.shown_text(r, c);
            // Backslashes are doubled first; later, those that the other replacements add would be
            // doubled as well.
            value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\n'), QLatin1String("\\n"))
                .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                .replace(QLatin1Char('\''), QLatin1String("\\'"));
            // Counted after escaping: 150 line breaks make 300 characters and are cut.
            if (value.size() > 200)
                value = value.left(200) + QChar(0x2026);
            out += '\'' + value.toStdString() + '\'';
        }
        out += "]";
    }
    if (cut)
        out += ", ...";
    out += "] (" + std::to_string(rows.row_count()) + (rows.row_count() == 1 ? " row)" : " rows)");
    return out;
}

} // namespace sqlpane::ui
