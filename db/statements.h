#pragma once

#include "db/sql_lexis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlpane::db {

// One statement of a script: its text is text[begin, end), without its
// delimiter and without the blanks around it; `stop` is just past its
// delimiter (or `end` for the last one, when it has none). `line` counts
// from 0 at the start of the script.
struct Statement {
    std::size_t begin = 0, end = 0, stop = 0;
    std::size_t line = 0;
    std::string_view text(std::string_view script) const {
        return script.substr(begin, end - begin);
    }
    bool operator==(const Statement&) const = default;
};

// Reads a script one statement at a time as the server reads text: `;` ends
// a statement except inside '…', "…" and `…` (backslash escapes and what
// "…" is follow the session's mode), inside #, -- and /* */ comments, and
// inside /*! */ and /*M! */ comments, which are code; a line "DELIMITER xx"
// changes the delimiter (DELIMITER ; sets it back), so a procedure's body
// with its own semicolons is one statement. A missing final delimiter ends
// the last statement; blanks and comments alone are no statement.
//
// Each statement is read in the mode given for it, so a script can be read
// in the mode that the statements before it left.
class StatementReader {
  public:
    explicit StatementReader(std::string_view script) : s_(script) {}
    std::optional<Statement> next(SqlMode mode);

  private:
    std::string_view s_;
    std::size_t i_ = 0, line_ = 0;
    std::string delimiter_ = ";";
    bool at_line_start_ = true;
};

// Every statement of a script, read in one mode.
std::vector<Statement> split_statements(std::string_view script, SqlMode mode = {});

// The statement the cursor is in, from its first character to just past
// its delimiter; null when the cursor is between statements.
const Statement* statement_at(const std::vector<Statement>& statements, std::size_t cursor);

} // namespace sqlpane::db
