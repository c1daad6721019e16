#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlpane::db {

class User;
class Stop;

// What a server holds, read for a tree that loads each node as it is
// opened, on a connection the caller owns. Names are bytes in the
// connection's character set, as the server sends them; objects the user
// may not see are absent, as information_schema leaves them out.

enum class ObjectKind { table, view, procedure, function, trigger, event };
inline constexpr std::size_t object_kinds = 6;

struct SchemaObject {
    std::string name;
    ObjectKind kind = ObjectKind::table;
    // The storage engine's estimate of a table's rows. read_objects() leaves
    // it empty: asking for it makes the server open every table.
    std::optional<std::uint64_t> rows_estimate;
    std::string comment;
    bool operator==(const SchemaObject&) const = default;
};

struct ColumnInfo {
    std::string name;
    std::string type; // as the server writes it: int(11), varchar(20), enum('a','b')
    bool nullable = true;
    std::string key; // PRI, UNI, MUL or empty
    // As information_schema says it; MariaDB writes an expression ('text',
    // NULL, current_timestamp()), MySQL the bare value. Empty: no default.
    std::optional<std::string> default_value;
    std::string comment;
    bool operator==(const ColumnInfo&) const = default;
};

struct IndexInfo {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns; // in the index's order
    bool operator==(const IndexInfo&) const = default;
};

struct ForeignKeyInfo {
    std::string name;
    std::vector<std::string> columns;
    std::string referenced_schema, referenced_table;
    std::vector<std::string> referenced_columns;
    bool operator==(const ForeignKeyInfo&) const = default;
};

struct TableDetail {
    std::vector<ColumnInfo> columns;          // in the table's order
    std::vector<IndexInfo> indexes;           // the primary key first, then by name
    std::vector<ForeignKeyInfo> foreign_keys; // by name
};

// A value, or the error (in the connection's character set) that kept it.
template <class T> struct Read {
    std::optional<T> value;
    std::string error;

    static Read of(T value) { return {std::move(value), {}}; }
    static Read failure(std::string error) { return {std::nullopt, std::move(error)}; }
    explicit operator bool() const { return value.has_value(); }
};

using KindCounts = std::array<std::uint64_t, object_kinds>; // indexed by ObjectKind

// The databases the user may see, in the server's order.
Read<std::vector<std::string>> read_databases(User& user);

// How many objects of each kind `database` holds, in one statement; an
// error when the user may not see the database at all.
// Without `tables_and_views` their counts are left 0 (telling them apart
// reads every table's definition, which read_tables_and_views() does anyway).
Read<KindCounts> read_counts(User& user, std::string_view database, bool tables_and_views = true);

// A database's tables and views by name, in one statement: what is shown
// first when it is opened (the other kinds' counts come after).
struct DatabaseContents {
    std::vector<SchemaObject> tables, views;
};
Read<DatabaseContents> read_tables_and_views(User& user, std::string_view database);

// The storage engine's estimate of one table's rows (information_schema's
// TABLE_ROWS, which opens that table alone); nullopt in the value where the
// engine keeps none.
Read<std::optional<std::uint64_t>> estimate_rows(User& user, std::string_view database,
                                                 std::string_view table);

// An object found by name, and the database it is in.
struct FoundObject {
    std::string database;
    SchemaObject object;
    bool operator==(const FoundObject&) const = default;
};

// Every object of every kind, in every database the user may see, whose
// name contains `containing` (as read_objects() compares), in one
// statement; by database, then name.
Read<std::vector<FoundObject>> find_objects(User& user, std::string_view containing);

// Every object of one kind in `database`, by name, in one statement.
// `containing`, when given, keeps only names that contain it (compared as
// the server compares names, so without regard to case): every character
// of it matches itself, % and _ included.
Read<std::vector<SchemaObject>> read_objects(User& user, std::string_view database, ObjectKind kind,
                                             std::optional<std::string_view> containing = {});

// A table's or a view's columns, indexes and foreign keys, in three
// statements; an error when it has no column the user may see.
Read<TableDetail> read_table(User& user, std::string_view database, std::string_view table);

// The statement that creates the object, as SHOW CREATE gives it.
Read<std::string> show_create(User& user, std::string_view database, std::string_view name,
                              ObjectKind kind);

// The table's exact number of rows (count(*)); `stop` can end the count.
Read<std::uint64_t> count_rows(User& user, std::string_view database, std::string_view table,
                               Stop* stop = nullptr);

} // namespace sqlpane::db
