#include "ui/diagnostics.h"

#include "ui/cell_text.h"

#include <cstdio>

namespace sqlpane::ui {

Diagnostics::Diagnostics(Sink sink) : sink_(std::move(sink)) {}

void Diagnostics::line(const std::string& text) const {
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
            QString value = text.text(r, c);
            value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\n'), QLatin1String("\\n"))
                .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                .replace(QLatin1Char('\''), QLatin1String("\\'"));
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
