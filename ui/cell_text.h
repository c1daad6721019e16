#pragma once

#include "db/rows.h"
#include "ui/text_converter.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlpane::ui {

// Turns stored values into the text a cell shows: decoded by the column's
// character set (bytes invalid in it become U+FFFD), byte strings as 0x hex
// cut with an ellipsis, NULL as the word NULL (which the view dims).
class CellText {
  public:
    static constexpr int hex_bytes_shown = 32;

    explicit CellText(const db::Rows& rows);

    QString text(std::size_t row, std::size_t column) const;
    // A value's whole text as its column's character set reads it, even in
    // a byte-string column (whose cells show hex instead).
    QString decoded(std::size_t row, std::size_t column) const;
    // Whether a column's bytes below 0x80 are ASCII characters as they are
    // (not in UTF-16 or UTF-32).
    bool ascii_is_text(std::size_t column) const { return ascii_is_text_[column]; }
    // What a cell shows: the text, cut after `shown_chars` characters with an
    // ellipsis, so that a huge value costs no more than a screenful (a copy
    // or a save still takes the whole value).
    static constexpr qsizetype shown_chars = 10000;
    QString shown_text(std::size_t row, std::size_t column) const;
    bool is_null(std::size_t row, std::size_t column) const;
    // What a cell of `column` would show holding `value` (a value typed
    // over it, or read again): as shown_text() shows the stored ones.
    QString value_text(const std::optional<std::string>& value, std::size_t column) const;
    // The whole of `bytes` as `column`'s character set reads them.
    QString decoded_value(std::string_view bytes, std::size_t column) const {
        return decode(bytes, column_decoder_[column]);
    }
    bool exists(std::size_t row, std::size_t column) const {
        return row < rows_.row_count() && column < rows_.column_count();
    }

  private:
    QString decode(std::string_view bytes, std::size_t decoder) const;
    static constexpr std::size_t utf8_slot = 0;
    // Character sets without an exact codec: ASCII, and U+FFFD for the rest.
    static constexpr std::size_t ascii_slot = 1;

    const db::Rows& rows_;
    // Index into decoders_ per column, and one for row 0
    // when it holds the column names.
    std::vector<std::size_t> column_decoder_;
    std::vector<bool> ascii_is_text_;
    std::size_t header_decoder_ = 0;
    std::vector<std::unique_ptr<TextConverter>> decoders_;
};

QString hex_text(std::string_view bytes, int shown);

} // namespace sqlpane::ui
