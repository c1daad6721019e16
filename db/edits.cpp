/*
 * Decides whether a query result can be edited, writes the user's pending changes as SQL, applies
 * them in one transaction and reads the touched rows back. An EditTarget comes first:
 * find_edit_target() fills it from the result's columns and from information_schema, with either a
 * key that names each row or a reason for being read-only. The edit statements are then written
 * through the Writer, which turns names and values into SQL and puts the values once read into the
 * WHERE clauses. Each statement must match exactly one row when applied, which is how a row
 * changed by someone else is noticed. The statements are meant for a session from
 * open_apply_session(), since the check counts matched rather than altered rows.
 */
#include "db/edits.h"

#include "db/charset.h"
#include "db/server_sql.h"
#include "db/spill.h"
#include "db/sql_literals.h"
#include "db/user.h"
#include "db/value_order.h"

#include <mysql.h>

#include <algorithm>
#include <set>

namespace sqlpane::db {
namespace {

// Folds ASCII letters only; other bytes must be identical. The size test has to come first,
// because std::equal reads as many characters from `b` as `a` has.
bool same_name(std::string_view a, std::string_view b) { // column names ignore case
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// The ValueOrder is built just to ask its kind and is then dropped.
ValueOrder::Kind kind_of(const Column& column) {
    return ValueOrder(column, Collation()).kind();
}

// A plain decimal number, as the server writes one: it can go unquoted.
bool number_text(std::string_view s) {
    // A leading '-' is stepped over but is no digit, so "-" and "-." are refused, as are "+1" and
    // "1e5"; "-.5" passes.
    std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digits = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // A longer number is not refused altogether: literal() goes on to write it as a text literal.
    return digits && s.size() <= 80;
}

// A character the connection could not carry arrives as '?', which no other
// byte of a character can be: a value of a lossy column without one is whole.
bool arrived_whole(const EditTarget& target, std::size_t column, std::string_view value) {
    return !target.lossy.count(column) || value.find('?') == std::string_view::npos;
}

} // namespace

// Returns an empty string when the value may be written, which holds for NULL and for each type
// but BIT.
std::string why_value_refused(const Column& column, const CellValue& value) {
    if (column.type != MYSQL_TYPE_BIT || !value)
        return {};
    std::string_view bytes = *value;
    // Leading zero bytes do not count towards the width, so a short number in a long value still
    // fits.
    while (!bytes.empty() && bytes.front() == '\0')
        bytes.remove_prefix(1);
    std::uint64_t bits = 0;
    if (!bytes.empty()) {
        // Whole bytes after the first count 8 each, and the first counts up to its highest set
        // bit. For bytes 01 02 that is 8 * 1 + 1 = 9 bits: BIT(9) takes them and BIT(8) does not.
        // A value of zero bytes alone needs 0 bits.
        bits = 8 * (bytes.size() - 1);
        for (auto first = static_cast<unsigned char>(bytes.front()); first; first >>= 1)
            ++bits;
    }
    if (bits <= column.length)
        return {};
    return "a BIT(" + std::to_string(column.length) + ") holds " + std::to_string(column.length) +
           " bits: " + hex_literal(*value) + " needs " + std::to_string(bits);
}

namespace {

// Writes names, literals and conditions for one result. It keeps references and pointers to what
// it is given, so the rows, style, newer readings and target must outlive it. Row numbers passed
// in leave out the header; read() adds it where the cells are fetched.
class Writer {
  public:
    Writer(const Rows& rows, const LiteralStyle& style, const ReadAgain* again,
           const EditTarget* target = nullptr)
        : rows_(rows), style_(style), again_(again), target_(target),
          header_(rows.has_header() ? 1 : 0) {}

    // Every name the statements write, in the connection's character set.
    bool names_written() const {
        // To be asked before name() is relied on, since name() has no way to report a failure.
        for (const Column& c : rows_.columns())
            if (!quote_name(c.origin, style_.charset))
                return false;
        return true;
    }

    std::string name(std::size_t column) const {
        // The empty quoted name stands in only where names_written() would be false.
        return quote_name(rows_.columns()[column].origin, style_.charset).value_or("``");
    }

    // The cases are tried in order, from the bit and binary forms to plain numbers and then text.
    // A value in a numeric column that is no plain decimal, such as "1e5" or "abc", falls through
    // to a text literal and is left to the server to read.
    std::string literal(std::size_t column, const CellValue& value) const {
        if (!value)
            return "NULL";
        const Column& c = rows_.columns()[column];
        if (c.type == MYSQL_TYPE_BIT)
            return bit_literal(*value);
        if (c.is_binary())
            return hex_literal(*value);
        const ValueOrder::Kind kind = kind_of(c);
        if ((kind == ValueOrder::Kind::integer || kind == ValueOrder::Kind::decimal) &&
            number_text(*value))
            return *value;
        // Text is in the character set it was read in: the connection's,
        // unless the session sent it unconverted.
        const std::string charset = value_charset(c);
        // Text in the connection's character set is written under the session's sql_mode, which
        // decides how a quoted string is read. Text in another character set goes as hex with its
        // character set named, so the connection does not take its bytes for its own.
        return charset == style_.charset ? text_literal(*value, charset, style_.mode)
                                         : hex_text_literal(*value, charset);
    }

    // A row in `again_` replaces the result's whole row, so conditions and messages use the newest
    // values the program has seen. That map is keyed without the header, while the result's own
    // cells need `header_` added.
    CellValue read(std::size_t row, std::size_t column) const {
        if (again_)
            if (auto found = again_->find(row); found != again_->end())
                return found->second[column];
        if (rows_.is_null(row + header_, column))
            return std::nullopt;
        return std::string(rows_.cell(row + header_, column));
    }

    // The column holds what was read in `row`.
    std::string holds(std::size_t row, std::size_t column, bool key = false) const {
        return holds_value(column, read(row, column), key);
    }

    // The column holds `value`. A key column is named by its collation's
    // equality too, which its index answers.
    std::string holds_value(std::size_t column, const CellValue& value, bool key = false) const {
        // A comparison with NULL by = is never true in SQL, so the row would not be found without
        // this case.
        if (!value)
            return name(column) + " IS NULL";
        const Column& c = rows_.columns()[column];
        // A float's text is rounded, and a TIMESTAMP's text names two
        // instants in the hour that repeats when clocks go back: the
        // server's own text of the value is compared, so a text that stands
        // for two rows matches both, and the apply refuses it.
        if (kind_of(c) == ValueOrder::Kind::real || c.type == MYSQL_TYPE_TIMESTAMP)
            return text_of(name(column)) + " = " +
                   text_literal(*value, style_.charset, style_.mode);
        const std::string same = name(column) + " = " + literal(column, value);
        if (!c.is_textual() || c.is_binary())
            return same;
        // The collation's equality finds 'TWO' for 'two' and 'a ' for 'a':
        // the bytes the program read must be the same. (Once only for a
        // column outside the key, so a long value makes the statement no
        // longer than it must be.)
        const std::string bytes = bytes_equal(name(column), value_charset(c), *value);
        return key ? same + " AND " + bytes : bytes;
    }

    std::string qualified(const EditTarget& target) const {
        return quote_name(target.database, style_.charset).value_or("``") + "." +
               quote_name(target.table, style_.charset).value_or("``");
    }

    // A column whose values did not arrive whole: a row is not named by it.
    bool lossy(std::size_t row, std::size_t column) const {
        // Without a target nothing counts as lossy. The value tested is the one read() gives, so a
        // row read again is judged by its newer text.
        if (!target_ || !target_->lossy.count(column))
            return false;
        const CellValue value = read(row, column);
        // A NULL cannot have lost a character, so it still serves as a condition.
        return value && value->find('?') != std::string::npos;
    }

    // Rows are numbered from 1 for display, such as "row 3 (id = 7)". apply_edits() looks for this
    // same text at the start of an error, so a message built from it must begin with it unaltered.
    std::string row_name(std::size_t row, const std::vector<std::size_t>& key) const {
        std::string out = "row " + std::to_string(row + 1) + " (";
        for (std::size_t i = 0; i < key.size(); ++i) {
            const CellValue value = read(row, key[i]);
            std::string shown = value ? *value : "NULL";
            if (shown.size() > 40)
                shown = shown.substr(0, 40) + "...";
            out += (i ? ", " : "") + rows_.columns()[key[i]].origin + " = " + shown;
        }
        return out + ")";
    }

  private:
    // Numbers and dates come as text of the connection (their column's
    // number says binary); other text in the character set it was read in.
    std::string value_charset(const Column& c) const {
        if (!c.is_textual())
            return style_.charset;
        std::string charset = codec_of_charset(c.charset).name;
        // An unknown character set number has no codec name; the connection's character set is
        // assumed then.
        return charset.empty() ? style_.charset : charset;
    }

    const Rows& rows_;
    const LiteralStyle& style_;
    const ReadAgain* again_;
    const EditTarget* target_;
    std::size_t header_;
};

} // namespace

// Returns the reason a row, or one cell of it when `column` is given, cannot be edited, and an
// empty string when it can. Key columns are checked even when another cell is meant, because the
// WHERE clause of any statement for the row is built from them.
std::string why_not_editable(const EditTarget& target, const Rows& rows, std::size_t row,
                             std::optional<std::size_t> column) {
    const std::size_t at = row + (rows.has_header() ? 1 : 0);
    const auto whole = [&](std::size_t c) {
        // A row number past the end of the result has no cells to read and counts as whole; a NULL
        // does too.
        return at >= rows.row_count() || rows.is_null(at, c) ||
               arrived_whole(target, c, rows.cell(at, c));
    };
    for (const std::size_t k : target.key) {
        // at() finds an entry here, since a cell fails `whole` only when its column is in `lossy`.
        if (!whole(k))
            return target.lossy.at(k);
        // An ENUM shows its error value (index 0, what a non-strict session
        // stores for a value it does not know) as '', as it shows a member
        // '': the text names either row, and the server finds the member.
        const Column& c = rows.columns()[k];
        if ((c.flags & ENUM_FLAG) && at < rows.row_count() && !rows.is_null(at, k) &&
            rows.cell(at, k).empty())
            return "the key " + c.origin +
                   " holds '', which an ENUM shows for its error value and for a member '' "
                   "alike: the row cannot be told from another by it";
    }
    if (column && !whole(*column))
        return target.lossy.at(*column);
    return {};
}

LiteralStyle literal_style(const ReadWith& read) {
    // The apply's session reads literals in the rows' sql_mode, less
    // EMPTY_STRING_IS_NULL (apply_session_setup()).
    return {SqlMode::of(read.sql_mode), read.charset};
}

// The part of the decision that needs no query: it looks at the result's columns and the
// statement's source alone. The first obstacle found is returned, and an empty string means none.
std::string read_only_by_columns(const std::vector<Column>& columns, const ReadWith& read) {
    if (columns.empty())
        return "read-only: the result has no columns";
    std::set<std::string> seen;
    for (const Column& c : columns) {
        // A computed column such as count(*) names no table, so there is nothing to write it back
        // to.
        if (c.table.empty() || c.origin.empty())
            return "read-only: " + c.name + " is not a column of a table";
        // The alias is compared as well, so a table joined with itself (`t a` and `t b`) is
        // refused although both sides have one database and table name.
        if (c.database != columns.front().database || c.table != columns.front().table ||
            c.alias != columns.front().alias)
            return "read-only: the result's columns come from more than one table";
        // Names are folded first so that `ID` and `id` count as one column. Were a column allowed
        // twice, one UPDATE could be asked to set it to two values.
        std::string folded = c.origin;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; });
        if (!seen.insert(folded).second)
            return "read-only: " + c.origin + " is in the result twice";
    }
    const SelectSource& source = read.source;
    // The columns can all come from one table while the statement reads several, so the
    // statement's own source has to agree.
    if (!source.one_table())
        return "read-only: " + source.why_not;
    const Column& first = columns.front();
    // For `from t as x` the result's columns carry the alias x, and for a plain `from t` they
    // carry t.
    if (!same_name(first.alias, source.alias.empty() ? source.table : source.alias))
        return "read-only: the result's columns do not come from the table the statement reads";
    // Each name a later statement would write is tried now, so the result is declared read-only
    // instead of edit_statements() coming back empty. The pointers refer into `columns`, which
    // does not change meanwhile.
    std::vector<const std::string*> names = {&first.database, &first.table};
    for (const Column& c : columns)
        names.push_back(&c.origin);
    for (const std::string* name : names)
        if (!quote_name(*name, read.charset))
            return "read-only: the name " + *name +
                   " cannot be written safely in the connection's character set (" + read.charset +
                   ")";
    return {};
}

// Checks run from the cheapest to the dearest: the columns, the server's name rules, the table
// named in the statement, its type, its columns' character sets and at last its keys. Each failure
// sets `read_only` and returns at once, so the target may be partly filled then; only a target
// with `read_only` empty has a usable key.
EditTarget find_edit_target(User& user, const Rows& result) {
    const std::vector<Column>& columns = result.columns();
    const ReadWith& read = result.read_with();
    EditTarget target;
    target.read_only = read_only_by_columns(columns, read);
    if (!target.editable())
        return target;
    target.database = columns.front().database;
    target.table = columns.front().table;
    const std::string charset = read.charset.empty() ? "utf8mb4" : read.charset;
    // Database and table names compare as the server compares them: with
    // lower_case_table_names 0 (Linux's default), `Legacy` and `legacy` are
    // two databases, which information_schema's own comparison mixes up.
    const Outcome folding = user.execute("select @@lower_case_table_names");
    if (!folding.status || folding.rows().data_row_count() != 1) {
        target.read_only = "read-only: the server's name rules could not be read: " +
                           (folding.status ? std::string("no answer") : folding.error());
        return target;
    }
    // Row 0 of an executed result is its header, so the first data row is 1. Any setting but 0
    // compares table names without regard to case.
    const bool exact_names = folding.rows().cell(1, 0) == "0";
    const auto names_equal = [&](std::string_view a, std::string_view b) {
        return exact_names ? a == b : same_name(a, b);
    };
    // Builds the condition that picks one table, starting with a space so it can follow "where"
    // directly. `prefix` is a table alias with its dot, such as "s.", for use in a join. Names go
    // in as hex, so quotes or backslashes in them need no escaping under any sql_mode.
    const auto is_table = [&](const std::string& prefix, const std::string& database,
                              const std::string& table) {
        std::string sql = " " + prefix + "table_schema = " + hex_text_literal(database, charset) +
                          " and " + prefix + "table_name = " + hex_text_literal(table, charset);
        // (the plain comparison lets the server read one database's files)
        if (exact_names)
            sql += " and cast(convert(" + prefix + "table_schema using " + charset +
                   ") as binary) = " + hex_literal(database) + " and cast(convert(" + prefix +
                   "table_name using " + charset + ") as binary) = " + hex_literal(table);
        return sql;
    };
    // There are three outcomes: nullopt when the query failed, with `read_only` already set; an
    // empty string when no such table exists; else the type, such as "BASE TABLE" or "VIEW".
    // Callers must test for nullopt first, or they would overwrite the error.
    const auto kind_of_table = [&](const std::string& database,
                                   const std::string& table) -> std::optional<std::string> {
        Outcome type = user.execute("select table_type from information_schema.tables where" +
                                    is_table("", database, table));
        if (!type.status) {
            target.read_only = "read-only: the table could not be looked up: " + type.error();
            return std::nullopt;
        }
        return type.rows().data_row_count() ? std::string(type.rows().cell(1, 0)) : std::string();
    };
    // A view's columns can name the table under it, in another database,
    // with the view's own name: the table is the one the statement names.
    const std::string named_database =
        read.source.database.empty() ? read.database : read.source.database;
    // A mismatch makes the result read-only in either case; the lookup of the named table only
    // settles which reason is given.
    if (!names_equal(named_database, target.database) ||
        !names_equal(read.source.table, target.table)) {
        const std::optional<std::string> named = kind_of_table(named_database, read.source.table);
        if (!named)
            return target;
        target.read_only =
            "read-only: " + named_database + "." + read.source.table +
            (*named == "VIEW" ? " is a view" : " is not the table the result's columns name");
        return target;
    }
    const std::string shown = target.database + "." + target.table;
    const std::optional<std::string> kind = kind_of_table(target.database, target.table);
    if (!kind)
        return target;
    if (kind->empty()) {
        target.read_only = "read-only: " + shown + " is not a table";
        return target;
    }
    // Also keeps out other kinds, such as the "SYSTEM VIEW" of information_schema.
    if (*kind != "BASE TABLE") {
        target.read_only =
            "read-only: " + shown + (*kind == "VIEW" ? " is a view" : " is not a base table");
        return target;
    }
    const std::string where = is_table("", target.database, target.table);
    // Names as bytes of the character set the result's names are in.
    const std::string name_bytes = "cast(convert(column_name using " + charset + ") as binary)";
    // Asks for three things a column: its name, its character set (NULL when it is not text) and
    // whether it counts by itself, which comes as "1" or "0".
    Outcome described = user.execute("select " + name_bytes +
                                     ", character_set_name, extra like '%auto_increment%' from "
                                     "information_schema.columns where" +
                                     where);
    if (!described.status) {
        target.read_only = "read-only: the table's columns could not be read: " + described.error();
        return target;
    }
    const auto column_of = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto at = std::find_if(columns.begin(), columns.end(),
                                     [&](const Column& c) { return same_name(c.origin, name); });
        return at == columns.end() ? std::nullopt
                                   : std::optional<std::size_t>(std::size_t(at - columns.begin()));
    };
    const Rows& described_rows = described.rows();
    for (std::size_t r = 1; r < described_rows.row_count(); ++r) {
        // Table columns the result does not hold are passed over; what is noted is keyed by
        // position in the result, not in the table.
        const std::optional<std::size_t> column = column_of(described_rows.cell(r, 0));
        if (!column)
            continue;
        // read_inserted() uses this to find an added row whose key the server made up.
        if (described_rows.cell(r, 2) == "1")
            target.auto_increment = column;
        const Column& c = columns[*column];
        if (described_rows.is_null(r, 1) || !c.is_textual() || c.is_binary())
            continue;
        const std::string stored(described_rows.cell(r, 1));
        const std::string arrives = codec_of_charset(c.charset).name;
        // The map's value is the message itself, which why_not_editable() hands back. A utf8mb4
        // column read over a latin1 connection is such a case: characters outside latin1 arrive as
        // '?'.
        if (!carries(arrives, stored))
            target.lossy[*column] = "connect with utf8mb4 to edit " + c.origin + ": a " + arrives +
                                    " connection cannot carry every " + stored + " character";
    }
    // Lists one row for each column of each unique index. The order matters to the loop below:
    // PRIMARY first so that it is preferred, then an index's columns side by side. The binary
    // comparisons in the join keep apart tables whose names differ only in case.
    Outcome keys = user.execute(
        "select s.index_name, cast(convert(s.column_name using " + charset +
        ") as binary), c.is_nullable from information_schema.statistics s "
        "join information_schema.columns c on binary c.table_schema = binary s.table_schema and "
        "binary c.table_name = binary s.table_name and c.column_name = s.column_name where "
        "s.non_unique = 0 and" +
        is_table("s.", target.database, target.table) +
        " order by s.index_name = 'PRIMARY' desc, s.index_name, s.seq_in_index");
    if (!keys.status) {
        target.read_only = "read-only: the table's keys could not be read: " + keys.error();
        return target;
    }
    const Rows& rows = keys.rows();
    bool has_primary = false, has_unique = false;
    // `r` has no step of its own here: the inner loop moves it past one index at a time, and does
    // so by at least one row, as the first row matches its own name.
    for (std::size_t r = 1; r < rows.row_count();) {
        const std::string_view index = rows.cell(r, 0);
        std::vector<std::size_t> key;
        bool not_null = true, held = true;
        for (; r < rows.row_count() && rows.cell(r, 0) == index; ++r) {
            // The group is read to its end even when a column is not in the result, so that the
            // next round starts at a new index.
            const std::optional<std::size_t> at = column_of(rows.cell(r, 1));
            not_null = not_null && rows.cell(r, 2) == "NO";
            held = held && at.has_value();
            if (at)
                key.push_back(*at);
        }
        // Noted only for the wording of the reason below, whether or not the result holds the
        // columns.
        if (not_null)
            (index == "PRIMARY" ? has_primary : has_unique) = true;
        // The first index that fits wins. With a primary key on `id` missing from the result and a
        // unique NOT NULL `code` in it, the key is `code`. A nullable unique index will not do,
        // because several rows may hold NULL in it.
        if (not_null && held) {
            target.key = std::move(key);
            return target;
        }
    }
    target.read_only =
        has_primary ? "read-only: the result does not hold the primary key of " + shown
        : has_unique
            ? "read-only: the result does not hold a unique key of NOT NULL "
              "columns of " +
                  shown
            : "read-only: " + shown + " has no primary key and no unique key of NOT NULL columns";
    return target;
}

// Writes deletions first, then updates, then additions, so a key value freed by a deleted row can
// be given to a new one in the same transaction. An empty list can also mean that a name could not
// be quoted.
std::vector<EditStatement> edit_statements(const EditTarget& target, const Rows& rows,
                                           const PendingEdits& edits, const LiteralStyle& style,
                                           const ReadAgain* again) {
    const Writer w(rows, style, again, &target);
    const std::optional<std::string> database = quote_name(target.database, style.charset),
                                     table_name = quote_name(target.table, style.charset);
    if (!database || !table_name || !w.names_written())
        return {}; // such a result is read-only
    const std::string table = *database + "." + *table_name;
    // Uses the key as it was read, not as edited, so an UPDATE that changes the key still finds
    // its row. The key must not be empty, or the statement would have no WHERE at all;
    // find_edit_target() returns a nonempty key with each editable target.
    const auto where_key = [&](std::size_t row) {
        std::string out;
        for (const std::size_t k : target.key)
            out += (out.empty() ? " WHERE " : " AND ") + w.holds(row, k, true);
        return out;
    };
    const auto in_key = [&](std::size_t column) {
        return std::find(target.key.begin(), target.key.end(), column) != target.key.end();
    };
    std::vector<EditStatement> out;
    for (const std::size_t row : edits.deleted) {
        std::string sql = "DELETE FROM " + table + where_key(row);
        // A deletion also compares the columns outside the key, so a row somebody changed anywhere
        // since is kept. Columns whose text did not arrive whole are left out, as they could not
        // match.
        for (std::size_t c = 0; c < rows.column_count(); ++c)
            if (!in_key(c) && !w.lossy(row, c))
                sql += " AND " + w.holds(row, c);
        out.push_back(
            {EditStatement::Kind::remove, row, std::move(sql), w.row_name(row, target.key)});
    }
    for (const PendingEdits::Change& change : edits.changed) {
        // Without a cell to set, the SET list would be empty and the statement invalid.
        if (change.cells.empty())
            continue;
        std::string sql = "UPDATE " + table + " SET ";
        std::string checks;
        bool first = true;
        // Only the old values of the changed cells are compared, unlike in a deletion: a change
        // made elsewhere to another column of the row does not stop this one. For `name` changed
        // from 'a' to 'b' in row 5, the SET takes 'b' and the WHERE asks for id 5 and the bytes of
        // 'a'.
        for (const auto& [column, value] : change.cells) {
            sql += (first ? "" : ", ") + w.name(column) + " = " + w.literal(column, value);
            first = false;
            // where_key() already compares the key's old values.
            if (!in_key(column))
                checks += " AND " + w.holds(change.row, column);
        }
        out.push_back({EditStatement::Kind::update, change.row,
                       sql + where_key(change.row) + checks, w.row_name(change.row, target.key)});
    }
    for (std::size_t i = 0; i < edits.added.size(); ++i) {
        std::string names, values;
        // Columns not given are left out, so the server fills in their defaults. With none given
        // the statement reads `() VALUES ()`, a row of defaults alone.
        for (const auto& [column, value] : edits.added[i].cells) {
            names += (names.empty() ? "" : ", ") + w.name(column);
            values += (values.empty() ? "" : ", ") + w.literal(column, value);
        }
        // For an addition the number is the place in `edits.added`, not a row of the result.
        out.push_back({EditStatement::Kind::insert, i,
                       "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")",
                       "new row " + std::to_string(i + 1)});
    }
    return out;
}

// Runs the statements in one transaction and words the outcome for the user. The session must
// count matched rows, as open_apply_session() arranges: where only altered rows are counted, an
// UPDATE that sets the value already there gives 0 and would be reported as a row changed by
// someone else.
Applied apply_edits(User& user, const std::vector<EditStatement>& statements, Stop* stop) {
    std::vector<std::string> sql;
    for (const EditStatement& s : statements)
        sql.push_back(s.sql);
    const User::Transaction t = user.run_transaction(
        sql,
        [&](std::size_t i, const User::Step& step) -> std::string {
            // An empty answer accepts the step; any other text is the reason it is refused.
            if (step.matched == 1)
                return {};
            const EditStatement& s = statements[i];
            if (s.kind == EditStatement::Kind::insert)
                return s.row_name + " was not added";
            // The old values are in the WHERE clause, so no match means that the row is gone or
            // one of the compared values differs.
            if (step.matched == 0)
                return s.row_name + " was changed on the server since it was read";
            // Reached, for example, when two rows share the rounded text of a float key.
            return s.row_name + " matches " + std::to_string(step.matched) + " rows on the server";
        },
        stop);
    Applied applied;
    applied.committed = t.committed;
    applied.unknown = t.unknown;
    applied.failed = t.failed_at;
    // One id for each step that ran, deletions and updates included, in statement order.
    // read_inserted() expects ids by added row instead, so the two lists line up only when the
    // additions are picked out.
    for (const User::Step& step : t.steps)
        applied.insert_ids.push_back(step.insert_id);
    if (t.committed)
        return applied;
    // A connection lost during the commit comes first, since neither success nor failure may be
    // claimed then. Otherwise the row's name is put before the error, and cut from the error's own
    // start so that it is not said twice. A `failed_at` beyond the statements means the error
    // belongs to none of them.
    if (t.unknown)
        applied.message = "the connection was lost while the changes were committed (" + t.error +
                          "): whether they were applied is not known";
    else if (t.failed_at < statements.size())
        applied.message = statements[t.failed_at].row_name +
                          (t.error.rfind(statements[t.failed_at].row_name, 0) == 0
                               ? t.error.substr(statements[t.failed_at].row_name.size())
                               : ": " + t.error) +
                          ": nothing was applied";
    else
        applied.message = t.error + ": nothing was applied";
    return applied;
}

} // namespace sqlpane::db

namespace sqlpane::db {

namespace {

// The rows whose key columns hold each of `keys` (column: value), read
// whole: in batches, each row found by its key's bytes. A key the server
// holds in other bytes (an integer typed as "007") is not found.
using Key = std::map<std::size_t, CellValue>;
// The answer runs parallel to `keys`: entry i is the whole row for keys[i], or nullopt when it was
// not found or its query failed.
std::vector<std::optional<std::vector<CellValue>>> read_by_keys(User& user, const Writer& w,
                                                                const EditTarget& target,
                                                                std::size_t columns,
                                                                const std::vector<Key>& keys) {
    // Bounds the length of one statement; 1200 keys take three queries, of 500, 500 and 200.
    constexpr std::size_t batch = 500;
    std::vector<std::optional<std::vector<CellValue>>> out(keys.size());
    std::string select;
    for (std::size_t c = 0; c < columns; ++c)
        select += (c ? ", " : "SELECT ") + w.name(c);
    select += " FROM " + w.qualified(target);
    // Joins a key's values into one string that no other key shares. Lengths keep the borders
    // apart: ("a", "bc") gives v1:av2:bc and ("ab", "c") gives v2:abv1:c. NULL is n, while an
    // empty text is v0:.
    const auto bytes_of = [](const std::vector<CellValue>& key) {
        std::string joined;
        for (const CellValue& v : key) {
            if (!v) {
                joined += 'n';
                continue;
            }
            joined += 'v';
            joined += std::to_string(v->size());
            joined += ':';
            joined += *v;
        }
        return joined;
    };
    for (std::size_t first = 0; first < keys.size(); first += batch) {
        const std::size_t last = std::min(keys.size(), first + batch);
        std::string sql = select + " WHERE ";
        // From a key's bytes to its place in `keys`. Of two equal keys in a batch the later one
        // takes the entry, and the earlier stays nullopt.
        std::map<std::string, std::size_t> wanted;
        for (std::size_t i = first; i < last; ++i) {
            std::vector<CellValue> key; // in the key's order, as the rows are matched
            std::string one;
            for (const std::size_t k : target.key) {
                // at() throws when a key column is absent, so callers must give a value for every
                // column of the target's key.
                const CellValue& value = keys[i].at(k);
                one += (one.empty() ? "" : " AND ") + w.holds_value(k, value, true);
                key.push_back(value);
            }
            sql += (i == first ? "(" : " OR (") + one + ")";
            wanted[bytes_of(key)] = i;
        }
        Outcome read = user.execute(sql);
        // A failed batch leaves its entries as nullopt and the remaining batches are still read.
        if (!read.status)
            continue;
        const Rows& rows = read.rows();
        for (std::size_t r = 1; r < rows.row_count(); ++r) {
            std::vector<CellValue> values;
            for (std::size_t c = 0; c < columns; ++c)
                values.push_back(rows.is_null(r, c) ? CellValue()
                                                    : CellValue(std::string(rows.cell(r, c))));
            // Rows come back in the server's order, and perhaps not all the keys have one, so each
            // is matched by its own key values rather than by position.
            std::vector<CellValue> key;
            for (const std::size_t k : target.key)
                key.push_back(values[k]);
            if (const auto found = wanted.find(bytes_of(key)); found != wanted.end())
                out[found->second] = std::move(values);
        }
    }
    return out;
}

} // namespace

// Fetches the changed rows as the server now holds them, for use once the changes are committed.
// The map is keyed by row of the result and holds just the rows found; the entries of an earlier
// `again` are read from but not carried over.
ReadAgain read_again(User& user, const EditTarget& target, const Rows& rows,
                     const PendingEdits& edits, const LiteralStyle& style, const ReadAgain* again) {
    const Writer w(rows, style, again, &target);
    std::vector<Key> keys;
    for (const PendingEdits::Change& change : edits.changed) {
        Key& key = keys.emplace_back();
        for (const std::size_t k : target.key) {
            const auto given = change.cells.find(k);
            // A key edited from 5 to 9 has to be looked up as 9, as the row no longer answers to
            // 5.
            key[k] = given != change.cells.end() ? given->second : w.read(change.row, k);
        }
    }
    const auto found = read_by_keys(user, w, target, rows.column_count(), keys);
    ReadAgain out;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i])
            out[edits.changed[i].row] = *found[i];
    return out;
}

// Reads the added rows back with whatever the server filled in. The answer runs parallel to
// `edits.added`, with nullopt for a row whose key is not known or not found.
std::vector<std::optional<std::vector<CellValue>>>
read_inserted(User& user, const EditTarget& target, const Rows& rows, const PendingEdits& edits,
              const std::vector<std::uint64_t>& insert_ids, const LiteralStyle& style) {
    const Writer w(rows, style, nullptr, &target);
    std::vector<Key> keys;
    // Rows without a full key are skipped, so places shift: if row 0 has none but rows 1 and 2 do,
    // `of` is {1, 2} and the first row found belongs to added row 1.
    std::vector<std::size_t> of; // the added row each key is for
    for (std::size_t i = 0; i < edits.added.size(); ++i) {
        const auto& cells = edits.added[i].cells;
        Key key;
        // A key value is the one the user gave, or else the id the server generated. The latter
        // serves only a key of one column that is the AUTO_INCREMENT one; an id of 0 means none
        // was generated.
        for (const std::size_t k : target.key)
            if (const auto given = cells.find(k); given != cells.end())
                key[k] = given->second;
            else if (target.key.size() == 1 && target.auto_increment == k &&
                     i < insert_ids.size() && insert_ids[i] != 0)
                key[k] = std::to_string(insert_ids[i]);
        // A key column left to its default has no value here, and a partial key could match other
        // rows.
        if (key.size() == target.key.size()) {
            keys.push_back(std::move(key));
            of.push_back(i);
        }
    }
    const auto found = read_by_keys(user, w, target, rows.column_count(), keys);
    std::vector<std::optional<std::vector<CellValue>>> out(edits.added.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        out[of[i]] = found[i];
    return out;
}

// Opens a separate session for the changes, set to read literals and times as the session that
// read the rows did. Returns null and sets `why` when it cannot connect or be set up; exceptions
// other than ConnectError pass through to the caller.
std::unique_ptr<User> open_apply_session(const Login& login, const ReadWith& read,
                                         std::string& why) {
    Login own = login;
    // The statements' literals are bytes of the rows' character set, so this session has to speak
    // it too.
    if (!read.charset.empty())
        own.charset = read.charset;
    try {
        auto user = std::make_unique<User>(own, std::string(), SpillPolicy{},
                                           User::Opening::counting_matched_rows);
        // A session that kept other settings could read the same literal or TIMESTAMP text
        // differently, so it is given up rather than used.
        if (Outcome set = user->execute(apply_session_setup(read.sql_mode, read.time_zone));
            !set.status) {
            why = "the session for the changes could not be set up: " + set.error();
            return nullptr;
        }
        return user;
    } catch (const ConnectError& e) {
        why = std::string("a connection for the changes could not be opened: ") + e.what();
        return nullptr;
    }
}

// Temporary tables exist only in the session that made them, so the apply's own session would
// change the ordinary table of the same name instead. `user` must therefore be the session the
// rows were read in. An empty answer means that no such table was found, or that it could not be
// asked.
std::string temporary_table_hides(User& user, const EditTarget& target, const ReadWith& read) {
    // The name as the user's session reads it: its bytes as read, when the
    // session still speaks that character set or the name is ASCII.
    const std::string now = user.charset_name();
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
    };
    // In another character set the same bytes beyond ASCII could spell a different name, so the
    // question is not asked.
    if (now != read.charset && !(ascii(target.database) && ascii(target.table)))
        return {};
    const std::optional<std::string> database = quote_name(target.database, now),
                                     table = quote_name(target.table, now);
    if (!database || !table)
        return {};
    const Outcome shown = user.execute(show_create_table(*database + "." + *table));
    if (!shown.status || shown.rows().data_row_count() == 0 || shown.rows().column_count() < 2)
        return {}; // the apply's own statements say what is wrong with the table
    // SHOW CREATE TABLE gives the name in its first column and the statement in its second, and
    // the statement says whether the table is temporary.
    if (!creates_temporary(shown.rows().cell(1, 1)))
        return {};
    return "a temporary table " + target.database + "." + target.table +
           " hides the table in this session, and the rows may be its: nothing was applied "
           "(drop the temporary table, or edit it with statements of your own)";
}

} // namespace sqlpane::db
