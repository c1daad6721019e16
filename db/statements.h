#pragma once

#include <cstddef>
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

// Splits a script as the command-line client does: `;` ends a statement
// except inside '…', "…" and `…` (backslash escapes in the first two), and
// inside -- , # and /* */ comments; a line "DELIMITER xx" changes the
// delimiter (DELIMITER ; sets it back), so a procedure's body with its
// own semicolons is one statement. A missing final delimiter ends the last
// statement; blanks and comments alone are no statement.
std::vector<Statement> split_statements(std::string_view script);

// The statement the cursor is in, from its first character to just past
// its delimiter; null when the cursor is between statements.
const Statement* statement_at(const std::vector<Statement>& statements, std::size_t cursor);

} // namespace sqlpane::db
