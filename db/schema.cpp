/*
 * Answers questions about a server's databases, objects and tables by sending SQL over the
 * caller's connection and copying the answers into plain structs. Where a name or text from the
 * caller goes into a statement, a Writer first turns it into a literal or a quoted name that fits
 * the session. The statement then runs through User::execute(), and a failed status comes back as
 * a failed Read carrying the server's error. In a result, row 0 holds the column titles, so data
 * starts at row 1 and a row count below 2 means no data. Nothing is kept between calls.
 */
#include "db/schema.h"

#include "db/sql_literals.h"
#include "db/user.h"

#include <algorithm>
#include <charconv>

namespace sqlpane::db {
namespace {

// Names and literals as the connection reads them now.
struct Writer {
    // The character set and SQL mode are copied here, once. A Writer therefore describes the
    // session as it was when built: make a new one for each call rather than keeping one across a
    // statement that may change either.
    explicit Writer(const User& user) : charset(user.charset_name()), mode(user.mode()) {}

    // The SQL mode matters as well as the character set, because under NO_BACKSLASH_ESCAPES a
    // backslash inside a literal is an ordinary character.
    std::string literal(std::string_view text) const { return text_literal(text, charset, mode); }
    std::optional<std::string> name(std::string_view text) const {
        return quote_name(text, charset);
    }
    // `column` contains `text`, every character of it standing for itself.
    // The server escapes the wildcards, by characters: a _ byte can be the
    // second byte of a sjis or big5 character, which an escape put before
    // bytes would split.
    std::string contains(std::string_view column, std::string_view text) const {
        // The innermost replace must double the '!' first; run later, it would also double the
        // ones put before % and _. For 50%_! the steps give 50%_!!, then 50!%_!!, then 50!%!_!!.
        // The condition starts with " and ", so the statement it is added to must already have a
        // where clause. An empty text gives the pattern %%, which matches every name.
        return " and " + std::string(column) + " like concat('%', replace(replace(replace(" +
               literal(text) + ", '!', '!!'), '%', '!%'), '_', '!_'), '%') escape '!'";
    }

    std::string charset;
    SqlMode mode;
};

// Reads an unsigned decimal number that must fill the whole text. Empty text, a sign, a space,
// trailing characters such as in "12a", or a value past 64 bits all give nullopt rather than a
// partial number.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops without an error at the first character that is not a digit, so the end
    // position has to be checked too.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// Copies a cell, so the string outlives the result it came from. The copy cannot tell NULL from a
// value, so callers to whom that matters ask is_null() first.
std::string text(const Rows& rows, std::size_t row, std::size_t column) {
    return std::string(rows.cell(row, column));
}

// Builds the error for a name that quote_name() refused. The name's bytes go in unconverted.
std::string unwritable(std::string_view name, const Writer& writer) {
    return "the name " + std::string(name) +
           " cannot be written as a name in the connection's character set (" + writer.charset +
           ")";
}

// `database`.`name`, or why it cannot be written.
std::optional<std::string> qualified(const Writer& writer, std::string_view database,
                                     std::string_view name, std::string& why) {
    // Both names are tried before either is judged. If both fail, the message names the database;
    // `why` is left untouched on success.
    const std::optional<std::string> d = writer.name(database), n = writer.name(name);
    if (!d || !n) {
        why = unwritable(d ? name : database, writer);
        return std::nullopt;
    }
    return *d + "." + *n;
}

} // namespace

Read<std::vector<std::string>> read_databases(User& user) {
    Outcome outcome = user.execute("show databases");
    if (!outcome.status)
        return Read<std::vector<std::string>>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    std::vector<std::string> names;
    // data_row_count() leaves out the title row, so this reserves exactly what the loop below
    // adds.
    names.reserve(rows.data_row_count());
    for (std::size_t r = 1; r < rows.row_count(); ++r)
        names.push_back(text(rows, r, 0));
    return Read<std::vector<std::string>>::of(std::move(names));
}

namespace {

// Each kind's count as one statement: tagged rows, since a union's rows
// come in no promised order; the last row says whether the database is
// there to see, which the counts cannot. Triggers by their table's database
// (always theirs too): the server narrows its search by that one, and reads
// every database otherwise. Tables and views only when asked: telling them
// apart reads every table's definition.
Read<KindCounts> kind_counts(User& user, std::string_view database, bool tables) {
    const Writer w(user);
    const std::string in = w.literal(database);
    // The first column of each select is the tag that says which count the row holds. Tags 0 to 5
    // are the values of ObjectKind and index KindCounts directly; 6 equals object_kinds and marks
    // the row about the database itself. Adding a kind means moving that last tag along with
    // object_kinds.
    std::string sql;
    if (tables)
        sql = "select 0, count(*) from information_schema.tables where table_schema = " + in +
              " and table_type <> 'VIEW' union all select 1, count(*) from "
              "information_schema.tables where table_schema = " +
              in + " and table_type = 'VIEW' union all ";
    sql +=
        "select 2, count(*) from information_schema.routines where routine_schema = " + in +
        " and routine_type = 'PROCEDURE'"
        " union all select 3, count(*) from information_schema.routines where routine_schema = " +
        in +
        " and routine_type = 'FUNCTION'"
        " union all select 4, count(*) from information_schema.triggers where "
        "event_object_schema = " +
        in +
        " union all select 5, count(*) from information_schema.events where event_schema = " + in +
        " union all select 6, count(*) from information_schema.schemata where schema_name = " + in;
    Outcome outcome = user.execute(sql);
    if (!outcome.status)
        return Read<KindCounts>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    // Zeroed, so tables and views read as 0 when their two selects were left out.
    KindCounts counts{};
    bool seen = false;
    for (std::size_t r = 1; r < rows.row_count(); ++r) {
        const std::optional<std::uint64_t> tag = number(rows.cell(r, 0)),
                                           count = number(rows.cell(r, 1));
        // The tag is checked before it is used as an index. Unlike find_objects(), which skips a
        // row it cannot read, this fails the whole read, since a missing count would pass for 0.
        if (!tag || !count || *tag > object_kinds)
            return Read<KindCounts>::failure("the server's counts could not be read");
        // A row tagged 3 with count 12 sets counts[3], the functions; a row tagged 6 with count 1
        // only says that the database can be seen.
        if (*tag == object_kinds)
            seen = *count > 0;
        else
            counts[*tag] = *count;
    }
    // Counting in a database that does not exist, or is hidden from the user, gives zeros and no
    // error, so without this check it would look like an empty database.
    if (!seen)
        return Read<KindCounts>::failure("no database " + std::string(database) +
                                         " that this user may see");
    return Read<KindCounts>::of(counts);
}

} // namespace

Read<KindCounts> read_counts(User& user, std::string_view database, bool tables_and_views) {
    return kind_counts(user, database, tables_and_views);
}

Read<DatabaseContents> read_tables_and_views(User& user, std::string_view database) {
    const Writer w(user);
    // SHOW FULL TABLES reads names and kinds a third sooner than
    // information_schema does for 10,000 tables; it names no comment.
    const std::optional<std::string> name = w.name(database);
    if (!name)
        return Read<DatabaseContents>::failure(unwritable(database, w));
    Outcome outcome = user.execute("show full tables from " + *name);
    if (!outcome.status)
        return Read<DatabaseContents>::failure(outcome.error());
    DatabaseContents contents;
    const Rows& rows = outcome.rows();
    for (std::size_t r = 1; r < rows.row_count(); ++r) {
        // Anything but exactly "VIEW" is taken as a table, including the SYSTEM VIEW entries of
        // information_schema. The `table_type <> 'VIEW'` conditions elsewhere draw the same line.
        const bool view = rows.cell(r, 1) == "VIEW";
        (view ? contents.views : contents.tables)
            .push_back(
                {text(rows, r, 0), view ? ObjectKind::view : ObjectKind::table, std::nullopt, {}});
    }
    // Compares bytes, so "Zoo" comes before "apple". read_objects() leaves the order to the
    // server's collation, so the two can list the same tables in different orders.
    const auto by_name = [](const SchemaObject& a, const SchemaObject& b) {
        return a.name < b.name;
    };
    std::sort(contents.tables.begin(), contents.tables.end(), by_name);
    std::sort(contents.views.begin(), contents.views.end(), by_name);
    return Read<DatabaseContents>::of(std::move(contents));
}

Read<std::vector<SchemaObject>> read_objects(User& user, std::string_view database, ObjectKind kind,
                                             std::optional<std::string_view> containing) {
    const Writer w(user);
    const std::string in = w.literal(database);
    // Only the columns shown, and never table_rows: it makes the server
    // open every table (10,000 tables: about 3 s rather than 0.2 s).
    std::string sql, name_column;
    // Every case selects two columns, the name and a comment, with '' standing in for kinds given
    // no comment here, so one loop can read them all. Each also ends inside a where clause, which
    // contains() then extends.
    switch (kind) {
    case ObjectKind::table:
        name_column = "table_name";
        sql = "select table_name, table_comment from information_schema.tables where "
              "table_schema = " +
              in + " and table_type <> 'VIEW'";
        break;
    case ObjectKind::view:
        name_column = "table_name";
        sql = "select table_name, '' from information_schema.tables where table_schema = " + in +
              " and table_type = 'VIEW'";
        break;
    case ObjectKind::procedure:
    case ObjectKind::function:
        name_column = "routine_name";
        sql = "select routine_name, routine_comment from information_schema.routines where "
              "routine_schema = " +
              in + " and routine_type = " +
              (kind == ObjectKind::procedure ? "'PROCEDURE'" : "'FUNCTION'");
        break;
    case ObjectKind::trigger: // by their table's database, as read_counts() says
        name_column = "trigger_name";
        sql = "select trigger_name, '' from information_schema.triggers where "
              "event_object_schema = " +
              in;
        break;
    case ObjectKind::event:
        name_column = "event_name";
        sql = "select event_name, event_comment from information_schema.events where "
              "event_schema = " +
              in;
        break;
    }
    // An absent filter adds no condition. name_column is the same column the order below uses.
    if (containing)
        sql += w.contains(name_column, *containing);
    sql += " order by " + name_column;
    Outcome outcome = user.execute(sql);
    if (!outcome.status)
        return Read<std::vector<SchemaObject>>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    std::vector<SchemaObject> objects;
    objects.reserve(rows.data_row_count());
    for (std::size_t r = 1; r < rows.row_count(); ++r)
        objects.push_back({text(rows, r, 0), kind, std::nullopt, text(rows, r, 1)});
    return Read<std::vector<SchemaObject>>::of(std::move(objects));
}

Read<std::vector<FoundObject>> find_objects(User& user, std::string_view containing) {
    const Writer w(user);
    // The kinds are numbered as ObjectKind is.
    const std::string sql =
        "select table_schema, table_name, if(table_type = 'VIEW', 1, 0) from "
        "information_schema.tables where 1" +
        w.contains("table_name", containing) +
        " union all select routine_schema, routine_name, if(routine_type = 'PROCEDURE', 2, 3) "
        "from information_schema.routines where 1" +
        w.contains("routine_name", containing) +
        " union all select event_object_schema, trigger_name, 4 from "
        "information_schema.triggers where 1" +
        w.contains("trigger_name", containing) +
        " union all select event_schema, event_name, 5 from information_schema.events where 1" +
        w.contains("event_name", containing) + " order by 1, 2";
    Outcome outcome = user.execute(sql);
    if (!outcome.status)
        return Read<std::vector<FoundObject>>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    std::vector<FoundObject> found;
    found.reserve(rows.data_row_count());
    for (std::size_t r = 1; r < rows.row_count(); ++r) {
        const std::optional<std::uint64_t> kind = number(rows.cell(r, 2));
        // The range check has to come before the cast below, so that no ObjectKind outside the
        // enumerators reaches a caller.
        if (!kind || *kind >= object_kinds)
            continue;
        found.push_back({text(rows, r, 0),
                         {text(rows, r, 1), static_cast<ObjectKind>(*kind), std::nullopt, {}}});
    }
    return Read<std::vector<FoundObject>>::of(std::move(found));
}

Read<std::optional<std::uint64_t>> estimate_rows(User& user, std::string_view database,
                                                 std::string_view table) {
    const Writer w(user);
    Outcome outcome =
        user.execute("select table_rows from information_schema.tables where table_schema = " +
                     w.literal(database) + " and table_name = " + w.literal(table));
    if (!outcome.status)
        return Read<std::optional<std::uint64_t>>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    // Only the title row came back: the table does not exist or the user may not see it.
    if (rows.row_count() < 2)
        return Read<std::optional<std::uint64_t>>::failure("no table " + std::string(table));
    // There are two levels of optional here. A NULL estimate, as a view has, is a successful Read
    // whose value is an empty optional, while a failed Read has no value at all. Callers must test
    // the Read first, then the estimate.
    return Read<std::optional<std::uint64_t>>::of(rows.is_null(1, 0) ? std::nullopt
                                                                     : number(rows.cell(1, 0)));
}

Read<TableDetail> read_table(User& user, std::string_view database, std::string_view table) {
    const Writer w(user);
    // Shared by the three statements below; the information_schema tables they read all have
    // table_schema and table_name columns.
    const std::string where =
        " where table_schema = " + w.literal(database) + " and table_name = " + w.literal(table);
    TableDetail detail;

    Outcome columns =
        user.execute("select column_name, column_type, is_nullable, column_key, "
                     "column_default, column_comment from information_schema.columns" +
                     where + " order by ordinal_position");
    if (!columns.status)
        return Read<TableDetail>::failure(columns.error());
    const Rows& c = columns.rows();
    for (std::size_t r = 1; r < c.row_count(); ++r) {
        ColumnInfo column{text(c, r, 0), text(c, r, 1), c.cell(r, 2) == "YES",
                          text(c, r, 3), std::nullopt,  text(c, r, 5)};
        // NULL leaves default_value empty, which keeps a column without a default apart from one
        // whose default is the empty string.
        if (!c.is_null(r, 4))
            column.default_value = text(c, r, 4);
        detail.columns.push_back(std::move(column));
    }
    // Every table has a column: none means none the user may see.
    if (detail.columns.empty())
        return Read<TableDetail>::failure("no table " + std::string(database) + "." +
                                          std::string(table) + " that this user may see");

    // `index_name <> 'PRIMARY'` is 0 for the primary key and 1 for the others, so it sorts first.
    // Sorting by name and then seq_in_index keeps an index's rows together and its columns in
    // order.
    Outcome indexes =
        user.execute("select index_name, non_unique, column_name from "
                     "information_schema.statistics" +
                     where + " order by index_name <> 'PRIMARY', index_name, seq_in_index");
    if (!indexes.status)
        return Read<TableDetail>::failure(indexes.error());
    const Rows& i = indexes.rows();
    for (std::size_t r = 1; r < i.row_count(); ++r) {
        // One row arrives per indexed column, and a new entry starts when the name changes. Rows
        // (PRIMARY, id), (ab, a), (ab, b) make two indexes, the second with columns a and b. This
        // relies on the order by above: scattered rows would split an index into several entries.
        if (detail.indexes.empty() || detail.indexes.back().name != i.cell(r, 0))
            detail.indexes.push_back({text(i, r, 0), i.cell(r, 1) == "0", {}});
        detail.indexes.back().columns.push_back(text(i, r, 2));
    }

    // key_column_usage also lists primary and unique keys; the condition on referenced_table_name
    // leaves just the foreign ones.
    Outcome keys = user.execute("select constraint_name, column_name, referenced_table_schema, "
                                "referenced_table_name, referenced_column_name from "
                                "information_schema.key_column_usage" +
                                where +
                                " and referenced_table_name is not null order by "
                                "constraint_name, ordinal_position");
    if (!keys.status)
        return Read<TableDetail>::failure(keys.error());
    const Rows& k = keys.rows();
    for (std::size_t r = 1; r < k.row_count(); ++r) {
        // Grouped by consecutive name, as the indexes are. Both column lists grow by one per row,
        // so the column at a given position refers to the referenced column at the same position.
        if (detail.foreign_keys.empty() || detail.foreign_keys.back().name != k.cell(r, 0))
            detail.foreign_keys.push_back({text(k, r, 0), {}, text(k, r, 2), text(k, r, 3), {}});
        detail.foreign_keys.back().columns.push_back(text(k, r, 1));
        detail.foreign_keys.back().referenced_columns.push_back(text(k, r, 4));
    }
    return Read<TableDetail>::of(std::move(detail));
}

Read<std::string> show_create(User& user, std::string_view database, std::string_view name,
                              ObjectKind kind) {
    // The word that follows SHOW CREATE for a kind, and the title of the answer's column that
    // holds the statement.
    struct Shown {
        const char* keyword;
        std::string_view column;
    };
    // Indexed by ObjectKind's value, so the entries must stay in the enum's order.
    static constexpr Shown shown[object_kinds] = {{"table", "Create Table"},
                                                  {"view", "Create View"},
                                                  {"procedure", "Create Procedure"},
                                                  {"function", "Create Function"},
                                                  {"trigger", "SQL Original Statement"},
                                                  {"event", "Create Event"}};
    const Shown& s = shown[static_cast<std::size_t>(kind)];
    const Writer w(user);
    std::string why;
    const std::optional<std::string> object = qualified(w, database, name, why);
    if (!object)
        return Read<std::string>::failure(why);
    Outcome outcome = user.execute(std::string("show create ") + s.keyword + " " + *object);
    if (!outcome.status)
        return Read<std::string>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    if (rows.row_count() < 2)
        return Read<std::string>::failure("the server sent no statement for " + std::string(name));
    // The column is found by its title, because its position differs between kinds: a table's
    // answer has the statement second, a procedure's has sql_mode there.
    for (std::size_t column = 0; column < rows.column_count(); ++column) {
        // SHOW CREATE TABLE of a view answers as SHOW CREATE VIEW does.
        const std::string_view title = rows.cell(0, column);
        if (title != s.column && !(kind == ObjectKind::table && title == "Create View"))
            continue;
        // The server sends NULL instead of an error when the user may see that a routine exists
        // but not its body.
        if (rows.is_null(1, column))
            return Read<std::string>::failure("the server does not show this user how " +
                                              std::string(name) + " is made");
        return Read<std::string>::of(text(rows, 1, column));
    }
    return Read<std::string>::failure("the server's answer has no " + std::string(s.column) +
                                      " column");
}

Read<std::uint64_t> count_rows(User& user, std::string_view database, std::string_view table,
                               Stop* stop) {
    const Writer w(user);
    std::string why;
    const std::optional<std::string> object = qualified(w, database, table, why);
    if (!object)
        return Read<std::uint64_t>::failure(why);
    Outcome outcome = user.execute("select count(*) from " + *object, nullptr, nullptr, {}, stop);
    if (!outcome.status)
        return Read<std::uint64_t>::failure(outcome.error());
    const Rows& rows = outcome.rows();
    // Exactly two rows are expected, the title and the count. Any other shape, or text that is not
    // a plain number, becomes the error below rather than a count of 0.
    const std::optional<std::uint64_t> n =
        rows.row_count() == 2 ? number(rows.cell(1, 0)) : std::nullopt;
    if (!n)
        return Read<std::uint64_t>::failure("the server's count could not be read");
    return Read<std::uint64_t>::of(*n);
}

} // namespace sqlpane::db
