#pragma once

#include "db/rows.h"
#include "ui/cell_text.h"

#include <QString>

#include <memory>
#include <vector>

namespace sqlpane::ui {

// Whether a cell's shown text (NULL as the word NULL, byte strings as hex)
// holds a piece of text, ignoring case. Plain ASCII looked for in UTF-8
// text or in numbers and dates is matched on the stored bytes; anything
// else on the decoded text. One per thread: it decodes with converters of
// its own.
class CellMatch {
  public:
    CellMatch(const db::Rows& rows, const QString& needle);
    bool empty() const { return needle_.isEmpty(); }
    bool operator()(std::size_t row, std::size_t column) const;
    // False when no cell of the row can hold the text: a quick look at the
    // row's bytes all at once, which most rows pass without a match.
    bool row_may_match(std::size_t row) const;
    // The same for rows [from, to) at once; true when they were not stored
    // back to back.
    bool rows_may_match(std::size_t from, std::size_t to) const;

  private:
    bool bytes_match(std::string_view bytes) const;

    const db::Rows& rows_;
    CellText text_;
    QString needle_;
    std::string folded_;         // the needle's ASCII, lower case, when it is all ASCII
    bool null_matches_ = false;  // "NULL" holds the needle
    std::vector<bool> on_bytes_; // per column: matched on the stored bytes
    bool row_looks_ = false;     // every column is, and NULL does not match
};

} // namespace sqlpane::ui
