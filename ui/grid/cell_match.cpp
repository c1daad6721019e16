#include "ui/grid/cell_match.h"

#include "db/charset.h"

#include <algorithm>

namespace sqlpane::ui {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

CellMatch::CellMatch(const db::Rows& rows, const QString& needle)
    : rows_(rows), text_(rows), needle_(needle) {
    null_matches_ = QStringLiteral("NULL").contains(needle, Qt::CaseInsensitive);
    const bool ascii =
        std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        folded_ = needle.toLower().toStdString();
    on_bytes_.assign(rows.column_count(), false);
    for (std::size_t c = 0; ascii && c < rows.column_count(); ++c) {
        const db::Column& column = rows.columns()[c];
        if (column.is_binary())
            continue; // shown as hex
        // UTF-8 keeps every byte below 0x80 for ASCII alone; numbers and
        // dates are ASCII.
        on_bytes_[c] =
            !column.is_textual() || db::codec_of_charset(column.charset).encoding == "UTF-8";
    }
}

bool CellMatch::bytes_match(std::string_view bytes) const {
    if (folded_.size() > bytes.size())
        return false;
    return std::search(bytes.begin(), bytes.end(), folded_.begin(), folded_.end(),
                       [](char a, char b) { return lower(a) == b; }) != bytes.end();
}

bool CellMatch::operator()(std::size_t row, std::size_t column) const {
    if (needle_.isEmpty())
        return false;
    if (rows_.is_null(row, column))
        return null_matches_;
    // The header row holds names, and a huge value shows only its start.
    if (on_bytes_[column] && !(rows_.has_header() && row == 0)) {
        const std::string_view bytes = rows_.cell(row, column);
        if (bytes.size() <= std::size_t(CellText::shown_chars))
            return bytes_match(bytes);
    }
    return text_.shown_text(row, column).contains(needle_, Qt::CaseInsensitive);
}

} // namespace sqlpane::ui
