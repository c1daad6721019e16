#include "db/edits.h"

#include "db/sql_literals.h"
#include "db/user.h"
#include "db/value_order.h"

#include <algorithm>
#include <set>

namespace sqlpane::db {
namespace {

bool same_name(std::string_view a, std::string_view b) { // column names ignore case
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

ValueOrder::Kind kind_of(const Column& column) {
    return ValueOrder(column, Collation()).kind();
}

// A plain decimal number, as the server writes one: it can go unquoted.
bool number_text(std::string_view s) {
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
    return digits && s.size() <= 80;
}

class Writer {
  public:
    Writer(const Rows& rows, const LiteralStyle& style, const ReadAgain* again)
        : rows_(rows), style_(style), again_(again), header_(rows.has_header() ? 1 : 0) {}

    std::string name(std::size_t column) const {
        return quote_identifier(rows_.columns()[column].origin);
    }

    std::string literal(std::size_t column, const CellValue& value) const {
        if (!value)
            return "NULL";
        const Column& c = rows_.columns()[column];
        if (c.is_binary())
            return hex_literal(*value);
        const ValueOrder::Kind kind = kind_of(c);
        if ((kind == ValueOrder::Kind::integer || kind == ValueOrder::Kind::decimal) &&
            number_text(*value))
            return *value;
        return text(*value);
    }

    CellValue read(std::size_t row, std::size_t column) const {
        if (again_)
            if (auto found = again_->find(row); found != again_->end())
                return found->second[column];
        if (rows_.is_null(row + header_, column))
            return std::nullopt;
        return std::string(rows_.cell(row + header_, column));
    }

    // The column holds what was read in `row`. A key column is named by its
    // collation's equality too, which its index answers.
    std::string holds(std::size_t row, std::size_t column, bool key = false) const {
        const CellValue value = read(row, column);
        if (!value)
            return name(column) + " IS NULL";
        const Column& c = rows_.columns()[column];
        // A float's text is rounded: the server's own text of it is compared.
        if (kind_of(c) == ValueOrder::Kind::real)
            return "CAST(" + name(column) + " AS CHAR) = " + text(*value);
        const std::string same = name(column) + " = " + literal(column, value);
        if (!c.is_textual() || c.is_binary() || style_.charset == "binary")
            return same;
        // The collation's equality finds 'TWO' for 'two' and 'a ' for 'a':
        // the bytes the program read, in the connection's character set,
        // must be the same. (Once only for a column outside the key, so a
        // long value makes the statement no longer than it must be.)
        const std::string bytes = "CONVERT(" + name(column) + " USING " + style_.charset +
                                  ") COLLATE " + style_.charset +
                                  "_nopad_bin = " + literal(column, value);
        return key ? same + " AND " + bytes : bytes;
    }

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
    std::string text(std::string_view bytes) const {
        return ascii_safe(style_.charset) ? quoted_literal(bytes, style_.mode)
                                          : hex_text_literal(bytes, style_.charset);
    }

    const Rows& rows_;
    const LiteralStyle& style_;
    const ReadAgain* again_;
    std::size_t header_;
};

} // namespace

std::string read_only_by_columns(const std::vector<Column>& columns) {
    if (columns.empty())
        return "read-only: the result has no columns";
    std::set<std::string> seen;
    for (const Column& c : columns) {
        if (c.table.empty() || c.origin.empty())
            return "read-only: " + c.name + " is not a column of a table";
        if (c.database != columns.front().database || c.table != columns.front().table ||
            c.alias != columns.front().alias)
            return "read-only: the result's columns come from more than one table";
        std::string folded = c.origin;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; });
        if (!seen.insert(folded).second)
            return "read-only: " + c.origin + " is in the result twice";
    }
    return {};
}

EditTarget find_edit_target(User& user, const std::vector<Column>& columns) {
    EditTarget target;
    target.read_only = read_only_by_columns(columns);
    if (!target.editable())
        return target;
    target.database = columns.front().database;
    target.table = columns.front().table;
    const std::string shown = target.database + "." + target.table;
    std::string charset = user.charset_name();
    if (charset.rfind("utf8", 0) == 0 || charset.empty())
        charset = "utf8mb4";
    const std::string where =
        " where table_schema = " + hex_text_literal(target.database, charset) +
        " and table_name = " + hex_text_literal(target.table, charset);
    Outcome type = user.execute("select table_type from information_schema.tables" + where);
    if (!type.status) {
        target.read_only = "read-only: the table could not be looked up: " + type.error();
        return target;
    }
    if (type.rows().data_row_count() == 0) {
        target.read_only = "read-only: " + shown + " is not a table";
        return target;
    }
    const std::string_view kind = type.rows().cell(1, 0);
    if (kind != "BASE TABLE") {
        target.read_only =
            "read-only: " + shown + (kind == "VIEW" ? " is a view" : " is not a base table");
        return target;
    }
    Outcome keys = user.execute(
        "select s.index_name, s.column_name, c.is_nullable from information_schema.statistics s "
        "join information_schema.columns c on c.table_schema = s.table_schema and c.table_name = "
        "s.table_name and c.column_name = s.column_name where s.non_unique = 0 and s.table_schema "
        "= " +
        hex_text_literal(target.database, charset) +
        " and s.table_name = " + hex_text_literal(target.table, charset) +
        " order by s.index_name = 'PRIMARY' desc, s.index_name, s.seq_in_index");
    if (!keys.status) {
        target.read_only = "read-only: the table's keys could not be read: " + keys.error();
        return target;
    }
    const Rows& rows = keys.rows();
    bool has_primary = false, has_unique = false;
    for (std::size_t r = 1; r < rows.row_count();) {
        const std::string_view index = rows.cell(r, 0);
        std::vector<std::size_t> key;
        bool not_null = true, held = true;
        for (; r < rows.row_count() && rows.cell(r, 0) == index; ++r) {
            const auto at = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
                return same_name(c.origin, rows.cell(r, 1));
            });
            not_null = not_null && rows.cell(r, 2) == "NO";
            held = held && at != columns.end();
            if (at != columns.end())
                key.push_back(std::size_t(at - columns.begin()));
        }
        if (not_null)
            (index == "PRIMARY" ? has_primary : has_unique) = true;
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

std::vector<EditStatement> edit_statements(const EditTarget& target, const Rows& rows,
                                           const PendingEdits& edits, const LiteralStyle& style,
                                           const ReadAgain* again) {
    const Writer w(rows, style, again);
    const std::string table =
        quote_identifier(target.database) + "." + quote_identifier(target.table);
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
        for (std::size_t c = 0; c < rows.column_count(); ++c)
            if (!in_key(c))
                sql += " AND " + w.holds(row, c);
        out.push_back(
            {EditStatement::Kind::remove, row, std::move(sql), w.row_name(row, target.key)});
    }
    for (const PendingEdits::Change& change : edits.changed) {
        if (change.cells.empty())
            continue;
        std::string sql = "UPDATE " + table + " SET ";
        std::string checks;
        bool first = true;
        for (const auto& [column, value] : change.cells) {
            sql += (first ? "" : ", ") + w.name(column) + " = " + w.literal(column, value);
            first = false;
            if (!in_key(column))
                checks += " AND " + w.holds(change.row, column);
        }
        out.push_back({EditStatement::Kind::update, change.row,
                       sql + where_key(change.row) + checks, w.row_name(change.row, target.key)});
    }
    for (std::size_t i = 0; i < edits.added.size(); ++i) {
        std::string names, values;
        for (const auto& [column, value] : edits.added[i].cells) {
            names += (names.empty() ? "" : ", ") + w.name(column);
            values += (values.empty() ? "" : ", ") + w.literal(column, value);
        }
        out.push_back({EditStatement::Kind::insert, i,
                       "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")",
                       "new row " + std::to_string(i + 1)});
    }
    return out;
}

Applied apply_edits(User& user, const std::vector<EditStatement>& statements, Stop* stop) {
    std::vector<std::string> sql;
    for (const EditStatement& s : statements)
        sql.push_back(s.sql);
    const User::Transaction t = user.run_transaction(
        sql,
        [&](std::size_t i, const User::Step& step) -> std::string {
            if (step.matched == 1)
                return {};
            const EditStatement& s = statements[i];
            if (s.kind == EditStatement::Kind::insert)
                return s.row_name + " was not added";
            if (step.matched == 0)
                return s.row_name + " was changed on the server since it was read";
            return s.row_name + " matches " + std::to_string(step.matched) + " rows on the server";
        },
        stop);
    Applied applied;
    applied.committed = t.committed;
    applied.unknown = t.unknown;
    applied.failed = t.failed_at;
    for (const User::Step& step : t.steps)
        applied.insert_ids.push_back(step.insert_id);
    if (t.committed)
        return applied;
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
std::vector<std::optional<std::vector<CellValue>>> read_by_keys(User& user, const Writer& w,
                                                                const EditTarget& target,
                                                                std::size_t columns,
                                                                const std::vector<Key>& keys) {
    constexpr std::size_t batch = 500;
    std::vector<std::optional<std::vector<CellValue>>> out(keys.size());
    std::string select;
    for (std::size_t c = 0; c < columns; ++c)
        select += (c ? ", " : "SELECT ") + w.name(c);
    select += " FROM " + quote_identifier(target.database) + "." + quote_identifier(target.table);
    const auto bytes_of = [](const std::vector<CellValue>& key) {
        std::string joined;
        for (const CellValue& v : key)
            joined += v ? "v" + std::to_string(v->size()) + ":" + *v : std::string("n");
        return joined;
    };
    for (std::size_t first = 0; first < keys.size(); first += batch) {
        const std::size_t last = std::min(keys.size(), first + batch);
        std::string sql = select + " WHERE ";
        std::map<std::string, std::size_t> wanted;
        for (std::size_t i = first; i < last; ++i) {
            std::vector<CellValue> key; // in the key's order, as the rows are matched
            std::string one;
            for (const std::size_t k : target.key) {
                const CellValue& value = keys[i].at(k);
                one += (one.empty() ? "" : " AND ") + w.name(k) +
                       (value ? " = " + w.literal(k, value) : std::string(" IS NULL"));
                key.push_back(value);
            }
            sql += (i == first ? "(" : " OR (") + one + ")";
            wanted[bytes_of(key)] = i;
        }
        Outcome read = user.execute(sql);
        if (!read.status)
            continue;
        const Rows& rows = read.rows();
        for (std::size_t r = 1; r < rows.row_count(); ++r) {
            std::vector<CellValue> values;
            for (std::size_t c = 0; c < columns; ++c)
                values.push_back(rows.is_null(r, c) ? CellValue()
                                                    : CellValue(std::string(rows.cell(r, c))));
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

ReadAgain read_again(User& user, const EditTarget& target, const Rows& rows,
                     const PendingEdits& edits, const LiteralStyle& style, const ReadAgain* again) {
    const Writer w(rows, style, again);
    std::vector<Key> keys;
    for (const PendingEdits::Change& change : edits.changed) {
        Key& key = keys.emplace_back();
        for (const std::size_t k : target.key) {
            const auto given = change.cells.find(k);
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

std::vector<std::optional<std::vector<CellValue>>>
read_inserted(User& user, const EditTarget& target, const Rows& rows, const PendingEdits& edits,
              const std::vector<std::uint64_t>& insert_ids, const LiteralStyle& style) {
    const Writer w(rows, style, nullptr);
    std::vector<Key> keys;
    std::vector<std::size_t> of; // the added row each key is for
    for (std::size_t i = 0; i < edits.added.size(); ++i) {
        const auto& cells = edits.added[i].cells;
        Key key;
        for (const std::size_t k : target.key)
            if (const auto given = cells.find(k); given != cells.end())
                key[k] = given->second;
            else if (target.key.size() == 1 && i < insert_ids.size() && insert_ids[i] != 0)
                key[k] = std::to_string(insert_ids[i]);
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

} // namespace sqlpane::db
