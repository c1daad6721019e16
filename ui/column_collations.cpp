/*
 * Works out how chosen columns of a result should sort so that the order matches the server's, and
 * words a note where it may not. look_up_collations runs in stages: table_sources reads collations
 * from information_schema on a background connection, session_table may then name one table to ask
 * about on the session itself, and order_columns turns what is known into orders in a second
 * background task. The stages share one vector of Source, indexed by result column; each stage
 * finishes with it before the next starts. order_of then picks per column between timestamp
 * handling and order_by_collation, which falls back step by step when the server tells less.
 */
#include "ui/column_collations.h"

#include "db/server_weights.h"
#include "db/sql_literals.h"
#include "ui/database_calls.h"

#include <set>

namespace sqlpane::ui {
namespace {

// The length is passed along, so the view need not end in a zero byte; bytes that are not UTF-8
// become U+FFFD.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// One per result column. It stays empty for a column without a collation, such as a number, as
// well as for an expression. When SHOW FULL COLUMNS supplied it, charset is empty although
// collation is set.
struct Source {
    std::string collation, charset; // empty: not a table's column the server told of
    std::string type;               // COLUMN_TYPE: enum('a','b')
};

// An ENUM's or SET's members from its type, in order.
std::optional<db::ValueOrder> members_order(std::string_view type) {
    // rfind with position 0 tests the prefix only. An empty type, as an unfilled Source has,
    // matches neither word and gives nullopt.
    const bool is_set = type.rfind("set(", 0) == 0;
    if (!is_set && type.rfind("enum(", 0) != 0)
        return std::nullopt;
    std::vector<std::string> members;
    std::size_t i = type.find('(') + 1;
    while (i < type.size() && type[i] == '\'') {
        std::string member;
        // A doubled quote inside a member stands for one quote, so enum('a','it''s') gives a and
        // it's. The scan starts at index 5, just after the bracket; the inner loop breaks on a
        // single quote with i still on it, and the outer loop stops at the closing bracket, which
        // is no quote.
        for (++i; i < type.size(); ++i) {
            if (type[i] == '\'' && i + 1 < type.size() && type[i + 1] == '\'') {
                member += '\'';
                ++i;
            } else if (type[i] == '\'') {
                break;
            } else {
                member += type[i];
            }
        }
        members.push_back(std::move(member));
        i += 1; // the closing quote
        if (i < type.size() && type[i] == ',')
            ++i;
    }
    return db::ValueOrder::members(std::move(members), is_set);
}

// The collation and character set of each column that comes from a table.
std::vector<Source> table_sources(db::User& user, const db::Rows& rows,
                                  const std::vector<std::size_t>& wanted) {
    // Sized for the whole result and not just for the wanted columns, so that the callers can
    // index it by column number.
    std::vector<Source> out(rows.column_count());
    // The names come in the connection's character set; utf8 of any kind
    // is read as utf8mb4.
    std::string charset = user.charset_name();
    if (charset.rfind("utf8", 0) == 0 || charset.empty())
        charset = "utf8mb4";
    std::string where;
    // One condition per column goes into a single statement, which saves a round trip for each.
    // Expressions have no table or origin and are passed over, keeping their empty Source.
    for (const std::size_t c : wanted) {
        const db::Column& column = rows.columns()[c];
        if (column.table.empty() || column.origin.empty())
            continue;
        where += std::string(where.empty() ? "" : " or ") +
                 "(table_schema = " + db::hex_text_literal(column.database, charset) +
                 " and table_name = " + db::hex_text_literal(column.table, charset) +
                 " and column_name = " + db::hex_text_literal(column.origin, charset) + ")";
    }
    if (where.empty())
        return out;
    const db::Outcome found =
        user.execute("select table_schema, table_name, column_name, collation_name, "
                     "character_set_name, column_type from information_schema.columns where " +
                     where);
    // A refused or failed query is not an error for the sort: the empty sources make
    // order_by_collation use the connection's collation.
    if (!found.status)
        return out;
    const db::Rows& names = found.rows();
    // Row 0 holds the column names. Every wanted column is tried against each row, because the
    // rows come back in no set order and one table column may appear twice in the result, as in
    // "select a, a"; both then get the same Source. A NULL collation leaves the entry empty.
    for (std::size_t r = 1; r < names.row_count(); ++r)
        for (const std::size_t c : wanted) {
            const db::Column& column = rows.columns()[c];
            if (names.cell(r, 0) == column.database && names.cell(r, 1) == column.table &&
                names.cell(r, 2) == column.origin && !names.is_null(r, 3))
                out[c] = {std::string(names.cell(r, 3)), std::string(names.cell(r, 4)),
                          std::string(names.cell(r, 5))};
        }
    return out;
}

// Whether a value of column `c` holds a '?': where the connection's
// character set lacks some of the column's, such a value may have been
// another character on the server.
bool holds_question_mark(const db::Rows& rows, std::size_t c) {
    // A header row is skipped, since a '?' in a column's name says nothing about its values.
    for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r)
        if (!rows.is_null(r, c) && rows.cell(r, c).find('?') != std::string_view::npos)
            return true;
    return false;
}

ResultOrder::ColumnCollation order_by_collation(db::User& user, db::WeightCache& cache,
                                                const db::Rows& rows, std::size_t c,
                                                const Source& source);

// A TIMESTAMP arrives as the time its session's zone shows, and where that
// zone puts its clocks back, two instants of the hour it repeats arrive as
// the same time: those rows cannot be put in the server's order, and the
// line says how many there are. The server finds them: first the days of
// the values that have more than 24 hours, then the values of those days
// whose instant an hour later or earlier shows the same time.
QString timestamp_note(db::User& user, const db::Rows& rows, std::size_t c) {
    // This is the zone kept with the rows, in which their times were written out. Fixed offsets
    // and the UTC names never put clocks back, so they need neither a query nor a note.
    const std::string zone = rows.read_with().time_zone;
    if (zone.empty() || zone[0] == '+' || zone[0] == '-' || zone == "UTC" || zone == "GMT" ||
        zone == "Etc/UTC" || zone == "Universal" || zone == "Zulu")
        return {};
    // The views point into `rows`, which outlives them here. The set sends a day shared by many
    // rows once. A full time such as 2024-10-27 02:30:00 has 19 characters; shorter values and
    // those of year 0000 are left out.
    std::set<std::string_view> days;
    for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r)
        if (!rows.is_null(r, c) && rows.cell(r, c).size() >= 19 &&
            rows.cell(r, c).substr(0, 4) != "0000")
            days.insert(rows.cell(r, c).substr(0, 10));
    if (days.empty())
        return {};
    const std::string z = db::hex_text_literal(zone, "utf8mb4");
    // Builds a quoted SQL string holding a JSON array, such as '["2024-10-27","2024-10-28"]'. The
    // text starts as two characters, so a size above 2 means an element is already there and a
    // comma is due.
    const auto as_json = [](const auto& texts) {
        std::string json = "'[";
        for (const std::string_view t : texts)
            json += (json.size() > 2 ? ",\"" : "\"") + std::string(t) + "\"";
        return json + "]'";
    };
    // Both midnights are turned into UTC and the minutes between them counted; an ordinary day has
    // 24 * 60 = 1440. In Europe/Berlin 2024-10-27 runs from 22:00 UTC to 23:00 UTC the next day,
    // 1500 minutes, so it is kept.
    const db::Outcome long_days = user.execute(
        "select d from json_table(" + as_json(days) +
        ", '$[*]' columns (d date path '$')) t where timestampdiff(minute, convert_tz(d, " + z +
        ", '+00:00'), convert_tz(d + interval 1 day, " + z + ", '+00:00')) > 1440");
    const QString name = text_of(rows.columns()[c].name) + QStringLiteral(": ");
    if (!long_days.status)
        return name + QStringLiteral("ordered by the time shown in ") +
               QString::fromStdString(zone) +
               QStringLiteral(": the hours its clocks show twice could not be found");
    // Only values of the long days are asked about in the second query, each distinct value once.
    // When no day is long, the second query is not sent at all.
    std::set<std::string_view> repeated_days, values;
    for (std::size_t r = 1; r < long_days.rows().row_count(); ++r)
        repeated_days.insert(long_days.rows().cell(r, 0));
    if (repeated_days.empty())
        return {};
    for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r)
        if (!rows.is_null(r, c) && rows.cell(r, c).size() >= 19) {
            const std::string_view v = rows.cell(r, c);
            for (const std::string_view day : repeated_days)
                if (v.substr(0, 10) == day)
                    values.insert(v);
        }
    // The instant is moved an hour both ways because a repeated time stands for two instants and
    // convert_tz yields just one. For 02:30 in Europe/Berlin on 2024-10-27 these are 00:30 and
    // 01:30 UTC; from either, one of the two moves shows 02:30 again.
    const std::string v = "convert_tz(v, " + z + ", '+00:00')";
    const db::Outcome twice =
        user.execute("select v from json_table(" + as_json(values) +
                     ", '$[*]' columns (v varchar(30) path '$')) t where convert_tz(" + v +
                     " + interval 1 hour, '+00:00', " + z + ") = v or convert_tz(" + v +
                     " - interval 1 hour, '+00:00', " + z + ") = v");
    std::set<std::string> ambiguous;
    // The status is part of the loop condition so that the rows of a failed query are not read.
    for (std::size_t r = 1; twice.status && r < twice.rows().row_count(); ++r)
        ambiguous.emplace(twice.rows().cell(r, 0));
    // Rows are counted here, not distinct values: three rows with the same ambiguous time count as
    // three.
    std::size_t count = 0;
    for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r)
        if (!rows.is_null(r, c) && ambiguous.count(std::string(rows.cell(r, c))))
            ++count;
    // Checked before the count, since a failed query leaves the count at 0, which would otherwise
    // pass for "no repeated hour".
    if (!twice.status)
        return name + QStringLiteral("ordered by the time shown in ") +
               QString::fromStdString(zone) +
               QStringLiteral(": the hours its clocks show twice could not be found");
    if (count > 0)
        return name + QString::number(count) +
               (count == 1 ? QStringLiteral(" row falls") : QStringLiteral(" rows fall")) +
               QStringLiteral(" in an hour that ") + QString::fromStdString(zone) +
               QStringLiteral(" shows twice: ordered by the time shown, not by the instant");
    return {};
}

// A TIMESTAMP takes no collation from its source, only a possible note. For the others the
// collation is found first and the member order added to it, because the server sorts ENUM and SET
// by their numeric value: enum('small','large') puts small first. For other types members_order
// gives nullopt.
ResultOrder::ColumnCollation order_of(db::User& user, db::WeightCache& cache, const db::Rows& rows,
                                      std::size_t c, const Source& source) {
    if (rows.columns()[c].is_timestamp())
        return {
            c, db::Collation::of({}, rows.columns()[c].charset), timestamp_note(user, rows, c), {}};
    ResultOrder::ColumnCollation found = order_by_collation(user, cache, rows, c, source);
    found.sort = members_order(source.type);
    return found;
}

// Tries the sources of an order from best to worst: a collation reproduced locally, the server's
// weights through the cache, then the nearest local collation. A note set early is kept by the
// first two unless the weights bring a reason of their own.
ResultOrder::ColumnCollation order_by_collation(db::User& user, db::WeightCache& cache,
                                                const db::Rows& rows, std::size_t c,
                                                const Source& source) {
    const db::Column& column = rows.columns()[c];
    const db::ReadWith& read = rows.read_with();
    const QString name = text_of(column.name) + QStringLiteral(": ");
    QString note;
    std::string collation = source.collation;
    if (collation.empty()) {
        collation = read.collation;
        // With no collation from the table or the connection, the column's own character set is
        // all that is left to order by.
        if (collation.empty())
            return {c, db::Collation::of({}, column.charset), {}, {}};
        note = name + QStringLiteral("ordered by the connection's collation ") +
               QString::fromStdString(collation) +
               QStringLiteral(": the server does not say the collation of what is not a "
                              "table's column");
    } else if (!source.charset.empty() && !read.charset.empty() &&
               !db::carries(read.charset, source.charset) && holds_question_mark(rows, c)) {
        // Reached only when both character sets are known, the connection's cannot carry the
        // column's, and a '?' really occurs. A latin1 connection reading a utf8mb4 column of
        // Japanese text is such a case. The order still follows the column's collation, but on the
        // values as they arrived.
        note = name + QStringLiteral("ordered as the values arrived: the connection's ") +
               QString::fromStdString(read.charset) +
               QStringLiteral(" turns characters of the column's ") +
               QString::fromStdString(source.charset) + QStringLiteral(" into ?");
    }
    // The collations reproduced here, where the values arrive in a character
    // set they are read in, need nothing from the server.
    const db::Collation own = db::Collation::of(collation, column.charset);
    // A local collation needs to read the values as characters, so an encoding of plain bytes
    // rules it out, unless its rule compares bytes anyway. Returning here avoids asking the server
    // for weights.
    if (db::Collation::exact(collation) && (own.encoding() != db::Collation::Encoding::bytes ||
                                            own.rule() == db::Collation::Rule::bytes))
        return {c, own, note, {}};
    // Weights depend on the character set the values arrived in, so that one is passed, or the
    // connection's when none was recorded. The callback walks the column's values that are not
    // NULL and lets the table add what it lacks to `out`.
    const db::WeightsRead weights =
        cache.get(user, collation, read.charset.empty() ? user.charset_name() : read.charset,
                  [&rows, c](const db::WeightTable& table, std::vector<std::uint32_t>& out) {
                      for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r)
                          if (!rows.is_null(r, c))
                              table.missing(rows.cell(r, c), out);
                  });
    // A table can come together with a reason; it is still used, and the reason replaces the
    // earlier note.
    if (weights.table) {
        if (!weights.why.empty())
            note = name + QString::fromStdString(weights.why);
        return {c, db::Collation(weights.table), note, {}};
    }
    const std::string nearest = db::Collation::nearest(collation);
    note = QStringLiteral("ordered as ") + QString::fromStdString(nearest) +
           QStringLiteral(": the server's ") + QString::fromStdString(collation) +
           QStringLiteral(" weights could not be read (") + QString::fromStdString(weights.why) +
           QStringLiteral(")");
    return {c, db::Collation::of(nearest, column.charset), note, {}};
}

} // namespace

namespace {

// The orders of `columns` from what is known of their sources, on a
// connection of its own.
void order_columns(AppState& state, std::shared_ptr<const db::Rows> rows,
                   std::vector<std::size_t> columns, std::shared_ptr<std::vector<Source>> sources,
                   std::function<void(ResultOrder::Collations)> done) {
    // Filled by the worker and moved out by the finishing callback. Without a connection it stays
    // empty, and `done` still receives that empty list.
    auto found = std::make_shared<ResultOrder::Collations>();
    state.calls->run_background(
        state.user_db->login(), state.user_db->database(),
        [rows, columns, sources, found, cache = state.weights](db::User* user, const std::string&) {
            if (!user)
                return; // each column then orders as its metadata says
            for (const std::size_t c : columns)
                found->push_back(order_of(*user, *cache, *rows, c, (*sources)[c]));
        },
        [found, done = std::move(done)] { done(std::move(*found)); });
}

// A table the lookup's connection does not see is the session's own
// temporary table: its columns are read on the session itself, between
// runs (SHOW FULL COLUMNS, which changes nothing).
struct SessionTable {
    std::string show;          // the statement
    // Points into the rows' columns, so it is valid only while those rows are held;
    // look_up_collations keeps them in its callback's capture.
    const db::Column* first{}; // a column of the table, for its database and name
};
std::optional<SessionTable> session_table(const AppState& state, const db::Rows& rows,
                                          const std::vector<std::size_t>& columns,
                                          const std::vector<Source>& sources) {
    const std::string charset = state.user_db->charset_name();
    for (const std::size_t c : columns) {
        const db::Column& column = rows.columns()[c];
        // Only columns still without a collation are of interest, and a TIMESTAMP does not order
        // by one. The first that fits decides the table, so one table is asked per lookup.
        if (!sources[c].collation.empty() || column.table.empty() || column.origin.empty() ||
            column.is_timestamp())
            continue;
        // Either name may fail to quote in the connection's character set; the search then goes on
        // to the next column. An empty database name leaves the table unqualified.
        const auto database = db::quote_name(column.database, charset);
        const auto table = db::quote_name(column.table, charset);
        if (database && table)
            return SessionTable{"show full columns from " +
                                    (column.database.empty() ? "" : *database + ".") + *table,
                                &column};
    }
    return std::nullopt;
}

} // namespace

// The workers capture shared pointers and copies, never `state`; only the finishing callbacks use
// it, by reference, so it has to outlive the lookup.
void look_up_collations(AppState& state, std::shared_ptr<const db::Rows> rows,
                        std::vector<std::size_t> columns,
                        std::function<void(ResultOrder::Collations)> done) {
    // Here `done` runs before this function returns, so a caller must be ready for it at once.
    if (!state.user_db || !rows) {
        done({});
        return;
    }
    // Created on first use and kept in the state, so later sorts find the weights already read.
    if (!state.weights)
        state.weights = std::make_shared<db::WeightCache>();
    auto sources = std::make_shared<std::vector<Source>>();
    state.calls->run_background(
        state.user_db->login(), state.user_db->database(),
        [rows, columns, sources](db::User* user, const std::string&) {
            *sources = user ? table_sources(*user, *rows, columns)
                            : std::vector<Source>(rows->column_count());
        },
        [&state, rows, columns, sources, done = std::move(done)]() mutable {
            // The session may have been dropped while the lookup ran, and session_table reads its
            // character set.
            if (!state.user_db)
                return done({});
            const std::optional<SessionTable> show = session_table(state, *rows, columns, *sources);
            if (!show)
                return order_columns(state, rows, columns, sources, std::move(done));
            // Two places may need `done`: the statement's callback, and the fallback below when
            // the statement does not start. Moving it into the callback alone would leave the
            // fallback with an empty function.
            auto next =
                std::make_shared<std::function<void(ResultOrder::Collations)>>(std::move(done));
            const auto user = state.user_db;
            const bool started = state.calls->run_statement(
                user, show->show,
                [&state, rows, columns, sources, next, table = *show](db::Outcome outcome) {
                    if (outcome.status) {
                        const db::Rows& found = outcome.rows();
                        // SHOW FULL COLUMNS gives the name in column 0, the type in 1 and the
                        // collation in 2. Only empty entries of the table asked about are filled;
                        // a Source found earlier stays. A failed statement changes nothing, and
                        // the ordering goes on with what is known.
                        for (const std::size_t c : columns)
                            for (std::size_t r = 1; r < found.row_count(); ++r) {
                                const db::Column& column = rows->columns()[c];
                                if ((*sources)[c].collation.empty() &&
                                    column.database == table.first->database &&
                                    column.table == table.first->table &&
                                    found.cell(r, 0) == column.origin && !found.is_null(r, 2))
                                    (*sources)[c] = {std::string(found.cell(r, 2)),
                                                     {},
                                                     std::string(found.cell(r, 1))};
                            }
                    }
                    if (!state.user_db)
                        return (*next)({});
                    order_columns(state, rows, columns, sources, std::move(*next));
                });
            if (!started) // a statement runs: the session's tables wait for another sort
                order_columns(state, rows, columns, sources, std::move(*next));
        });
}

} // namespace sqlpane::ui
