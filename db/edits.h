#pragma once

#include "db/login.h"
#include "db/rows.h"
#include "db/sql_lexis.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlpane::db {

class Stop;
class User;

// A value as the user gave it; nullopt is NULL.
using CellValue = std::optional<std::string>;

// Where a result's rows can be changed: one base table whose primary key,
// or a unique key of NOT NULL columns, the result holds in full.
struct EditTarget {
    std::string database, table;
    std::vector<std::size_t> key; // the result's columns that hold the key, in its order
    std::string read_only;        // why the rows cannot be changed; empty when they can
    // Columns whose values may not have reached the program whole: a
    // character the connection could not carry arrives as '?'. A value of
    // one that holds a '?' names no row and is not changed; with why.
    std::map<std::size_t, std::string> lossy;
    // The result's column that is the table's AUTO_INCREMENT one, if it has one.
    std::optional<std::size_t> auto_increment;
    bool editable() const { return read_only.empty(); }
};

// Why the value of data row `row` in `column`, or the row itself (nullopt),
// cannot be changed: a key value, or that value, may have arrived changed.
// Empty when it can.
std::string why_not_editable(const EditTarget& target, const Rows& rows, std::size_t row,
                             std::optional<std::size_t> column = std::nullopt);

// Why `value` cannot be written to `column` as it stands; empty when it
// can. A BIT(M) holds M bits: a wider value, which the server would refuse,
// is refused with its width rather than cut to the bits that fit.
std::string why_value_refused(const Column& column, const CellValue& value);

// Why a result cannot be edited, from its columns and the statement that
// read them (expressions, more than one table, a column twice, a join,
// names that cannot be written in the connection's character set); empty
// when its table must be asked.
std::string read_only_by_columns(const std::vector<Column>& columns, const ReadWith& read);

// The table's type, keys and columns, read from information_schema over
// `user` (any connection to the server: names are written and read in the
// character set the rows were read in): on a worker, never the window's
// thread.
EditTarget find_edit_target(User& user, const Rows& rows);

// Changes waiting to be applied to a result's rows. Rows are data rows (0
// the first past the names), in the order they were fetched.
struct PendingEdits {
    struct Change {
        std::size_t row = 0;
        std::map<std::size_t, CellValue> cells; // column: its new value
    };
    struct Added {
        std::map<std::size_t, CellValue> cells; // a column not given takes its DEFAULT
    };
    std::vector<Change> changed; // one per row
    std::vector<std::size_t> deleted;
    std::vector<Added> added;
    bool empty() const { return changed.empty() && deleted.empty() && added.empty(); }
};

// One statement of an apply, and the row it is for.
struct EditStatement {
    enum class Kind { remove, update, insert };
    Kind kind = Kind::update;
    std::size_t row = 0; // the data row; for an insert, its place among the added rows
    std::string sql;
    std::string row_name; // "row 12 (id = 57)", "new row 2", for messages
};

// Rows read again after an apply, by data row: each column's value as the
// server then held it, which later edits are checked against in place of
// the value fetched.
using ReadAgain = std::map<std::size_t, std::vector<CellValue>>;

// How values are written: as the apply's session reads them.
struct LiteralStyle {
    SqlMode mode;
    std::string charset; // the connection's, which the names' bytes are in
};
// The style of the session an apply opens for rows read with `read`.
LiteralStyle literal_style(const ReadWith& read);

// The statements that apply `edits` to the target's table, for rows as
// `rows` holds them: deletes, then updates, then inserts. An UPDATE names
// the row by its key as read and each column it changes by its value as
// read; a DELETE by every column as read; so a row changed since matches
// nothing.
// `again`: rows read since the fetch.
std::vector<EditStatement> edit_statements(const EditTarget& target, const Rows& rows,
                                           const PendingEdits& edits, const LiteralStyle& style,
                                           const ReadAgain* again = nullptr);

// What became of an apply.
struct Applied {
    bool committed = false;
    bool unknown = false;          // the connection was lost waiting for the COMMIT's answer
    std::size_t failed = SIZE_MAX; // the statement that failed, when one did
    std::string message;           // why nothing was applied
    std::vector<std::uint64_t> insert_ids; // per statement: the id an INSERT made, else 0
    // After a commit: the changed rows as the server now holds them (a
    // row its key no longer finds, as a trigger could make, is left out),
    // and each added row (nullopt when its key is not known: neither given
    // nor the one auto-increment column).
    ReadAgain again;
    std::vector<std::optional<std::vector<CellValue>>> inserted;
};

// Runs the statements in one transaction; each UPDATE and DELETE must
// match exactly one row and each INSERT add one, else nothing is applied.
// `stop`, when given, ends it (nothing applied). `user` must be an apply's
// own session (open_apply_session()): it counts the rows an UPDATE matches.
Applied apply_edits(User& user, const std::vector<EditStatement>& statements, Stop* stop = nullptr);

// A connection of the apply's own, with the login of the session that read
// the rows, set to what they were read with: its character set, sql_mode
// and time_zone, whatever the user's session has become since, and none
// of its temporary tables. Null, with why, when it cannot be opened.
std::unique_ptr<User> open_apply_session(const Login& login, const ReadWith& read,
                                         std::string& why);

// Why the target's name, in the user's session, does not name the table
// the edits are applied to (a temporary table of that name hides it);
// empty when it does. On the user's own connection, on a worker.
std::string temporary_table_hides(User& user, const EditTarget& target, const ReadWith& read);

// The rows `edits` changed, read again by their key (its new value where
// the edit changed it); `again`: rows read before, as edit_statements
// takes it. On a worker.
ReadAgain read_again(User& user, const EditTarget& target, const Rows& rows,
                     const PendingEdits& edits, const LiteralStyle& style,
                     const ReadAgain* again = nullptr);
// The rows `edits` added, by their key as given or, for a key of one
// column left out, the id the INSERT made (`insert_ids`, one per added row).
std::vector<std::optional<std::vector<CellValue>>>
read_inserted(User& user, const EditTarget& target, const Rows& rows, const PendingEdits& edits,
              const std::vector<std::uint64_t>& insert_ids, const LiteralStyle& style);

} // namespace sqlpane::db
