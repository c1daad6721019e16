/*
 * Runs the schema-reading functions of db against a live server and checks what they report.
 * Before each test the fixture builds a scratch database with tables, a view, routines, a trigger
 * and an event, and opens two connections to it: user sets up the data and reader asks the
 * questions. Answers are compared either with values fixed by the fixture's own statements or with
 * what SHOW and information_schema say on the same server. The tests share the fixture's object
 * list and its small helpers, so changing a fixture statement means changing the expectations in
 * several tests.
 */
#include "db/schema.h"
#include "db/stop.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

using namespace sqlpane;
using db::ObjectKind;
using sqlpane::test::ScratchDatabase;

namespace {

// The enum value is used as the index, so the order of the names must follow the order of
// ObjectKind, and a new kind needs an entry here. The result only labels failure messages.
const char* kind_name(ObjectKind kind) {
    static const char* const names[] = {"table",    "view",    "procedure",
                                        "function", "trigger", "event"};
    return names[static_cast<std::size_t>(kind)];
}

// Keeps the order of the objects, so a comparison with a fixed list also checks the order in which
// they were read. Tests that don't care about order sort the result first.
std::vector<std::string> names_of(const std::vector<db::SchemaObject>& objects) {
    std::vector<std::string> names;
    for (const db::SchemaObject& object : objects)
        names.push_back(object.name);
    return names;
}

// One column of a statement's rows, as texts ("NULL" for NULL).
std::vector<std::string> column_of(const db::Outcome& outcome, std::size_t column) {
    std::vector<std::string> values;
    const db::Rows& rows = outcome.rows();
    // Data rows start at 1 and row_count() counts row 0 too: a result with three data rows has a
    // row_count() of 4. Starting at 0 would put a value in the list that belongs to no data row.
    for (std::size_t r = 1; r < rows.row_count(); ++r)
        values.push_back(rows.is_null(r, column) ? "NULL" : std::string(rows.cell(r, column)));
    return values;
}

// Two tables joined by a foreign key, and one object of every other kind.
class SchemaTest : public ::testing::Test {
  protected:
    // Statement order matters: parent must exist before child's foreign key, the view and the
    // trigger can refer to it. An ASSERT that fails here ends SetUp and keeps the test body from
    // running, so no test works on a half-built database or a null reader.
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<ScratchDatabase>("schema");
        // The connection starts in the scratch database, which is why the statements below can
        // leave table names unqualified.
        user = test::connect(scratch->name());
        for (const char* sql : {
                 "create table parent (id int primary key, code varchar(10) not null, "
                 "region char(2) not null default 'eu', label varchar(30) comment 'shown to "
                 "people', unique key code_region (code, region), key label_k (label)) "
                 "comment 'who owns what'",
                 "create table child (id int, line int, parent_code varchar(10), parent_region "
                 "char(2), primary key (id, line), key parent_k (parent_code, parent_region), "
                 "constraint child_parent foreign key (parent_code, parent_region) references "
                 "parent (code, region))",
                 "create view parent_codes as select id, code from parent",
                 "create procedure touch() comment 'does little' select 1 as one",
                 "create function twice(x int) returns int deterministic return x * 2",
                 "create trigger parent_label before insert on parent for each row set "
                 "new.label = coalesce(new.label, new.code)",
                 "create event nightly on schedule every 1 day disable comment 'never runs' do "
                 "delete from child where id < 0",
             })
            ASSERT_TRUE(user->execute(sql).status) << sql;
        reader = test::connect(scratch->name());
    }
    const std::string& db() const { return scratch->name(); }

    // Members are destroyed in reverse order of declaration, so both connections go before scratch
    // does. Keep scratch first.
    std::unique_ptr<ScratchDatabase> scratch;
    std::unique_ptr<db::User> user, reader;
};

// The names are listed in the order in which read_objects is expected to return them.
struct KindCase {
    ObjectKind kind;
    std::vector<std::string> names;
};
// Tables must stay at index 0 and views at index 1, since the first test picks them by position.
// Names are compared in order, so child comes before parent although it was created after it.
const KindCase fixture_objects[] = {
    {ObjectKind::table, {"child", "parent"}}, {ObjectKind::view, {"parent_codes"}},
    {ObjectKind::procedure, {"touch"}},       {ObjectKind::function, {"twice"}},
    {ObjectKind::trigger, {"parent_label"}},  {ObjectKind::event, {"nightly"}},
};

} // namespace

// Checks three sources against each other: the names read for each kind, the count given for that
// kind, and the server's own list of tables and views.
TEST_F(SchemaTest, CountsAndNamesOfEachKind) {
    const db::Read<db::KindCounts> counts = db::read_counts(*reader, db());
    ASSERT_TRUE(counts) << counts.error;
    for (const KindCase& c : fixture_objects) {
        const db::Read<std::vector<db::SchemaObject>> objects =
            db::read_objects(*reader, db(), c.kind);
        ASSERT_TRUE(objects) << kind_name(c.kind) << ": " << objects.error;
        EXPECT_EQ(names_of(*objects.value), c.names) << kind_name(c.kind);
        // KindCounts is indexed by the enum value, the same way as kind_name. For tables this
        // compares element 0 with 2.
        EXPECT_EQ((*counts.value)[static_cast<std::size_t>(c.kind)], c.names.size())
            << kind_name(c.kind);
        for (const db::SchemaObject& object : *objects.value)
            EXPECT_EQ(object.kind, c.kind) << object.name;
    }
    // What the server itself lists as tables and views.
    const db::Outcome full = reader->execute("show full tables");
    ASSERT_TRUE(full.status);
    // In the output of SHOW FULL TABLES column 0 is the name and column 1 the type, so both lists
    // have the same length and share an index.
    const std::vector<std::string> listed = column_of(full, 0), types = column_of(full, 1);
    std::set<std::string> tables, views;
    // A type other than VIEW counts as a table. With the fixture this gives {child, parent} and
    // {parent_codes}, and the sets make the server's order irrelevant.
    for (std::size_t i = 0; i < listed.size(); ++i)
        (types[i] == "VIEW" ? views : tables).insert(listed[i]);
    EXPECT_EQ(tables, std::set<std::string>(fixture_objects[0].names.begin(),
                                            fixture_objects[0].names.end()));
    EXPECT_EQ(views, std::set<std::string>(fixture_objects[1].names.begin(),
                                           fixture_objects[1].names.end()));
}

// Searches without naming a database, so the results may include objects from databases outside
// this test. The first part therefore only asks that the expected object is among them.
TEST_F(SchemaTest, FindingByNameSearchesEveryDatabaseAndKindAtOnce) {
    // Each fixture object found by a part of its name, with its kind and database.
    for (const KindCase& c : fixture_objects)
        for (const std::string& name : c.names) {
            const db::Read<std::vector<db::FoundObject>> found =
                db::find_objects(*reader, name.substr(1, 5));
            ASSERT_TRUE(found) << found.error;
            // The whole entry is compared, not just the name. The last two fields are left empty
            // here even for objects that were created with a comment, such as parent and touch.
            const db::FoundObject expected{db(), {name, c.kind, std::nullopt, {}}};
            EXPECT_NE(std::find(found.value->begin(), found.value->end(), expected),
                      found.value->end())
                << name;
        }
    // A second database: found there too; the wildcards stand for themselves.
    ScratchDatabase other("schema_other");
    // If the underscore acted as a wildcard, "pa_r" would match paxrent as well as pa_rent and the
    // size below would be 2. The size of 1 also needs every other visible name to be free of the
    // text "pa_r".
    for (const char* table : {"pa_rent", "paxrent"})
        ASSERT_TRUE(
            user->execute("create table `" + other.name() + "`.`" + table + "` (a int)").status);
    const db::Read<std::vector<db::FoundObject>> found = db::find_objects(*reader, "pa_r");
    ASSERT_TRUE(found) << found.error;
    ASSERT_EQ(found.value->size(), 1u);
    EXPECT_EQ(found.value->front().database, other.name());
    EXPECT_EQ(found.value->front().object.name, "pa_rent");
}

TEST_F(SchemaTest, ObjectsCarryTheirComments) {
    const auto tables = db::read_objects(*reader, db(), ObjectKind::table);
    ASSERT_TRUE(tables) << tables.error;
    ASSERT_EQ(tables.value->size(), 2u);
    // Index 1 is parent, because the list comes sorted by name with child first.
    EXPECT_EQ(tables.value->at(1).comment, "who owns what");
    const auto procedures = db::read_objects(*reader, db(), ObjectKind::procedure);
    ASSERT_TRUE(procedures) << procedures.error;
    ASSERT_EQ(procedures.value->size(), 1u);
    EXPECT_EQ(procedures.value->front().comment, "does little");
    const auto events = db::read_objects(*reader, db(), ObjectKind::event);
    ASSERT_TRUE(events) << events.error;
    ASSERT_EQ(events.value->size(), 1u);
    EXPECT_EQ(events.value->front().comment, "never runs");
    const auto views = db::read_objects(*reader, db(), ObjectKind::view);
    ASSERT_TRUE(views) << views.error;
    ASSERT_EQ(views.value->size(), 1u);
    // The server fills the comment column of information_schema.tables with the word VIEW for a
    // view. The empty string expected here means that this word is not passed on as a comment.
    EXPECT_EQ(views.value->front().comment, "");
}

TEST_F(SchemaTest, DatabasesAreTheOnesTheServerShows) {
    // Tests beside this one make and drop databases of their own: what the
    // server shows is read before and after, and each name in both must be
    // listed, and each listed name in either.
    const auto schemata = [&] {
        const db::Outcome read =
            reader->execute("select schema_name from information_schema.schemata");
        EXPECT_TRUE(read.status);
        std::vector<std::string> names = column_of(read, 0);
        // The set algorithms below need ranges sorted by the same comparison. Sorting here uses
        // byte order for all lists, whatever order the server's collation gives.
        std::sort(names.begin(), names.end());
        return names;
    };
    // The reading under test must stay between the two calls of schemata, or the bounds built from
    // them no longer hold.
    const std::vector<std::string> before = schemata();
    const auto databases = db::read_databases(*reader);
    ASSERT_TRUE(databases) << databases.error;
    const std::vector<std::string> after = schemata();
    std::vector<std::string> got = *databases.value, in_both, in_either;
    std::sort(got.begin(), got.end());
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::back_inserter(in_both));
    std::set_union(before.begin(), before.end(), after.begin(), after.end(),
                   std::back_inserter(in_either));
    // A database dropped between the two readings is in in_either but not in in_both, so it may be
    // listed or not without failing the test. One that exists in both readings has to be listed.
    EXPECT_TRUE(std::includes(got.begin(), got.end(), in_both.begin(), in_both.end()));
    EXPECT_TRUE(std::includes(in_either.begin(), in_either.end(), got.begin(), got.end()));
    // The scratch database lives through the whole test, so it must be in the list regardless of
    // what other tests do.
    EXPECT_NE(std::find(got.begin(), got.end(), db()), got.end());
}

// Columns as SHOW FULL COLUMNS tells them, indexes as SHOW INDEX does.
TEST_F(SchemaTest, TableDetailAgreesWithShow) {
    for (const char* table : {"parent", "child", "parent_codes"}) {
        SCOPED_TRACE(table);
        const db::Read<db::TableDetail> detail = db::read_table(*reader, db(), table);
        ASSERT_TRUE(detail) << detail.error;
        const db::Outcome shown =
            reader->execute(std::string("show full columns from ") + db::quote_identifier(table));
        ASSERT_TRUE(shown.status);
        // Field, Type, Collation, Null, Key, Default, Extra, Privileges, Comment
        const std::vector<std::string> fields = column_of(shown, 0), types = column_of(shown, 1),
                                       nulls = column_of(shown, 3), keys = column_of(shown, 4),
                                       comments = column_of(shown, 8);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(detail.value->columns.size(), fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const db::ColumnInfo& column = detail.value->columns[i];
            EXPECT_EQ(column.name, fields[i]);
            EXPECT_EQ(column.type, types[i]);
            EXPECT_EQ(column.nullable, nulls[i] == "YES") << column.name;
            EXPECT_EQ(column.key, keys[i]) << column.name;
            EXPECT_EQ(column.comment, comments[i]) << column.name;
        }

        const db::Outcome index_rows =
            reader->execute(std::string("show index from ") + db::quote_identifier(table));
        ASSERT_TRUE(index_rows.status);
        // Key_name, Non_unique, Column_name and Seq_in_index, grouped by key.
        std::map<std::string, db::IndexInfo> expected;
        const std::vector<std::string> key_names = column_of(index_rows, 2),
                                       non_unique = column_of(index_rows, 1),
                                       columns = column_of(index_rows, 4),
                                       sequence = column_of(index_rows, 3);
        for (std::size_t i = 0; i < key_names.size(); ++i) {
            // The first row of a key creates its entry and later rows of the same key find it
            // again, so an index over several columns is gathered from several rows.
            db::IndexInfo& index = expected[key_names[i]];
            index.name = key_names[i];
            index.unique = non_unique[i] == "0";
            // Seq_in_index counts from 1. For code_region the row with 1 makes the list one long
            // and stores code at 0, the row with 2 makes it two long and stores region at 1.
            // Taking the larger size keeps columns already stored, so the rows may come in any
            // order.
            index.columns.resize(
                std::max<std::size_t>(index.columns.size(), std::stoul(sequence[i])));
            index.columns[std::stoul(sequence[i]) - 1] = columns[i];
        }
        // For the view, SHOW INDEX returns no rows, so expected is empty and the detail must have
        // no indexes either.
        ASSERT_EQ(detail.value->indexes.size(), expected.size());
        // A name the server did not report makes operator[] add an empty IndexInfo, which then
        // differs from the index read and fails the comparison.
        for (const db::IndexInfo& index : detail.value->indexes)
            EXPECT_EQ(index, expected[index.name]) << index.name;
        // The map is ordered by name and loses the order in which indexes were read, so the rule
        // that the primary key comes first needs its own check.
        if (expected.count("PRIMARY")) {
            EXPECT_EQ(detail.value->indexes.front().name, "PRIMARY");
        }
    }
}

// Fixes the values by hand where the test above compares with the server, and adds what that one
// leaves out: defaults, foreign keys, the order of indexes and a missing table.
TEST_F(SchemaTest, TableDetailOfTheFixture) {
    const auto parent = db::read_table(*reader, db(), "parent");
    ASSERT_TRUE(parent) << parent.error;
    ASSERT_EQ(parent.value->columns.size(), 4u);
    const db::ColumnInfo& region = parent.value->columns[2];
    EXPECT_EQ(region.name, "region");
    EXPECT_FALSE(region.nullable);
    ASSERT_TRUE(region.default_value.has_value());
    // Looks for eu inside the text because servers differ in whether they report a string default
    // with its quotes.
    EXPECT_NE(region.default_value->find("eu"), std::string::npos) << *region.default_value;
    EXPECT_FALSE(parent.value->columns[0].default_value.has_value());
    EXPECT_EQ(parent.value->columns[3].comment, "shown to people");
    // Comparing vectors checks the order of the indexes as well as the order of the columns within
    // each.
    const std::vector<db::IndexInfo> indexes = {
        {"PRIMARY", true, {"id"}},
        {"code_region", true, {"code", "region"}},
        {"label_k", false, {"label"}},
    };
    EXPECT_EQ(parent.value->indexes, indexes);
    EXPECT_TRUE(parent.value->foreign_keys.empty());

    const auto child = db::read_table(*reader, db(), "child");
    ASSERT_TRUE(child) << child.error;
    // The two column lists pair up by position: parent_code refers to code and parent_region to
    // region. The referenced database is named even though it is the same one.
    const std::vector<db::ForeignKeyInfo> keys = {
        {"child_parent", {"parent_code", "parent_region"}, db(), "parent", {"code", "region"}}};
    EXPECT_EQ(child.value->foreign_keys, keys);
    ASSERT_FALSE(child.value->indexes.empty());
    EXPECT_EQ(child.value->indexes.front(), (db::IndexInfo{"PRIMARY", true, {"id", "line"}}));

    const auto view = db::read_table(*reader, db(), "parent_codes");
    ASSERT_TRUE(view) << view.error;
    ASSERT_EQ(view.value->columns.size(), 2u);
    EXPECT_EQ(view.value->columns[1].name, "code");
    EXPECT_TRUE(view.value->indexes.empty());

    // A table that doesn't exist is a failed read with a message, not a detail with empty lists.
    const auto missing = db::read_table(*reader, db(), "no_such_table");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(SchemaTest, ShowCreateGivesTheStatementOfEachKind) {
    struct Case {
        ObjectKind kind;
        const char* name;
        std::vector<const char*> holds;
    };
    // Only parts are looked for, because the server adds text of its own, such as the definer
    // between CREATE and VIEW. The parts are case-sensitive: the trigger is expected as it was
    // typed in SetUp, while the other statements carry the server's capitals and backquotes. The
    // view is also asked for as a table and must still give its view statement.
    const Case cases[] = {
        {ObjectKind::table, "child", {"CREATE TABLE `child`", "CONSTRAINT `child_parent`"}},
        {ObjectKind::view, "parent_codes", {"CREATE ", "VIEW `parent_codes`", "`parent`"}},
        {ObjectKind::table, "parent_codes", {"VIEW `parent_codes`"}},
        {ObjectKind::procedure, "touch", {"PROCEDURE `touch`", "select 1 as one"}},
        {ObjectKind::function, "twice", {"FUNCTION `twice`", "return x * 2"}},
        {ObjectKind::trigger, "parent_label", {"trigger parent_label", "coalesce"}},
        {ObjectKind::event, "nightly", {"EVENT `nightly`", "delete from child"}},
    };
    for (const Case& c : cases) {
        const db::Read<std::string> text = db::show_create(*reader, db(), c.name, c.kind);
        ASSERT_TRUE(text) << c.name << ": " << text.error;
        for (const char* part : c.holds)
            EXPECT_NE(text.value->find(part), std::string::npos) << *text.value;
    }
    const auto missing = db::show_create(*reader, db(), "nothing", ObjectKind::procedure);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error.empty());
}

// The typed text is matched as it is: wildcards, the escape character and
// backslashes stand for themselves.
TEST_F(SchemaTest, FilterMatchesTheTypedTextAsItIs) {
    // Puts non-ASCII letters, both LIKE wildcards, the identifier quote and a backslash into one
    // name, so a single table tests several kinds of quoting.
    const std::string odd = "h\xc3\xa4%_`\\\xc3\x9f"; // hä%_`\ß
    for (const std::string& name : {std::string("abc"), std::string("a_c"), std::string("100%"),
                                    std::string("100x"), std::string("x!y"), odd})
        ASSERT_TRUE(user->execute("create table " + db::quote_identifier(name) + " (i int)").status)
            << name;
    struct Case {
        ObjectKind kind;
        std::string typed;
        std::vector<std::string> found;
    };
    // Each special character has a name it would wrongly find as a wildcard: "a_c" would also find
    // abc, "arent%" would find parent_codes and "t_i" would find twice. "ABC" finding abc shows
    // that case is ignored.
    const Case cases[] = {
        {ObjectKind::table, "a_c", {"a_c"}},
        {ObjectKind::table, "ABC", {"abc"}},
        {ObjectKind::table, "%", {"100%", odd}},
        {ObjectKind::table, "0x", {"100x"}},
        {ObjectKind::table, "!", {"x!y"}},
        {ObjectKind::table, "\\", {odd}},
        {ObjectKind::table, "`", {odd}},
        {ObjectKind::table, "\xc3\xa4%_", {odd}},
        {ObjectKind::table, odd, {odd}},
        {ObjectKind::table, "_", {"a_c", odd}},
        {ObjectKind::table, "nothing like it", {}},
        {ObjectKind::view, "codes", {"parent_codes"}},
        {ObjectKind::view, "arent_", {"parent_codes"}},
        {ObjectKind::view, "arent%", {}},
        {ObjectKind::procedure, "ouc", {"touch"}},
        {ObjectKind::function, "twi", {"twice"}},
        {ObjectKind::function, "t_i", {}},
        {ObjectKind::trigger, "label", {"parent_label"}},
        {ObjectKind::event, "night", {"nightly"}},
    };
    // The typed text becomes a literal as the session's mode reads it.
    for (const char* mode : {"default", "'NO_BACKSLASH_ESCAPES,ANSI_QUOTES'"}) {
        ASSERT_TRUE(reader->execute(std::string("set sql_mode = ") + mode).status);
        for (const Case& c : cases) {
            const auto found = db::read_objects(*reader, db(), c.kind, c.typed);
            ASSERT_TRUE(found) << c.typed << ": " << found.error;
            std::vector<std::string> names = names_of(*found.value), expected = c.found;
            // Both sides are sorted because the order of these names depends on the collation,
            // which is not what this test is about.
            std::sort(names.begin(), names.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected)
                << kind_name(c.kind) << " containing " << c.typed << ", sql_mode " << mode;
        }
    }
    // Runs while reader is still in the second mode of the loop, so the odd name is also used as
    // an identifier under ANSI_QUOTES.
    ASSERT_TRUE(db::show_create(*reader, db(), odd, ObjectKind::table));
    const auto counted = db::count_rows(*reader, db(), odd);
    ASSERT_TRUE(counted) << counted.error;
    EXPECT_EQ(*counted.value, 0u);
}

// Names arrive in the connection's character set, and the filter's text is
// read by its characters: in sjis, ソ is 83 5C, whose second byte is a backslash.
TEST_F(SchemaTest, NamesAndFilterInAConnectionsCharacterSet) {
    // The tables are made with UTF-8 names through user and read back below as sjis bytes. A hex
    // escape takes in every hex digit that follows it, so a letter from a to f straight after one
    // would be swallowed; x and the underscore end it.
    for (const char* name : {"\xe3\x82\xbd_x", "\xe3\x82\xbdx", "x_y"}) // ソ_x, ソx
        ASSERT_TRUE(
            user->execute("create table " + db::quote_identifier(name) + " (i int)").status);
    test::Login login;
    login.charset = "sjis";
    auto sjis = test::connect(db(), login);
    // The expected byte strings below only make sense in sjis, so the test stops if the connection
    // uses another character set.
    ASSERT_EQ(sjis->charset_name(), "sjis");
    struct Case {
        std::string typed;
        std::vector<std::string> found;
    };
    // A search by bytes would find the lone backslash in both names with ソ, since 5C is that
    // character's second byte. Read by characters, no table name contains a backslash and the
    // result is empty.
    const Case cases[] = {
        {"\x83\x5c", {"\x83\x5c_x", "\x83\x5cx"}},
        {"\x83\x5c_", {"\x83\x5c_x"}},
        {"\\", {}},
        {"_", {"\x83\x5c_x", "x_y"}},
    };
    for (const Case& c : cases) {
        const auto found = db::read_objects(*sjis, db(), ObjectKind::table, c.typed);
        ASSERT_TRUE(found) << found.error;
        std::vector<std::string> names = names_of(*found.value), expected = c.found;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.typed;
    }
    // The same name now has to pass through quoting without its 5C byte being taken for an escape.
    const auto detail = db::read_table(*sjis, db(), "\x83\x5c_x");
    ASSERT_TRUE(detail) << detail.error;
    EXPECT_EQ(detail.value->columns.size(), 1u);
    const auto counted = db::count_rows(*sjis, db(), "\x83\x5c_x");
    EXPECT_TRUE(counted) << counted.error;
}

TEST_F(SchemaTest, CountRowsIsExact) {
    // seq_1_to_1234 is a table of MariaDB's sequence engine with one row for each number, so the
    // server needs that engine.
    ASSERT_TRUE(user->execute("insert into parent (id, code) select seq, concat('c', seq) from "
                              "seq_1_to_1234")
                    .status);
    const db::Outcome deleted = user->execute("delete from parent where id % 7 = 0");
    ASSERT_TRUE(deleted.status);
    // 176 of the ids from 1 to 1234 are divisible by 7, which leaves 1058 rows. The number comes
    // from the server's count of deleted rows.
    const std::uint64_t expected = 1234 - *deleted.affected_rows;
    const auto counted = db::count_rows(*reader, db(), "parent");
    ASSERT_TRUE(counted) << counted.error;
    EXPECT_EQ(*counted.value, expected);
    // parent_codes has no where clause, so counting through the view must give the same number as
    // the table.
    const auto of_view = db::count_rows(*reader, db(), "parent_codes");
    ASSERT_TRUE(of_view) << of_view.error;
    EXPECT_EQ(*of_view.value, expected);
    EXPECT_FALSE(db::count_rows(*reader, db(), "no_such_table"));
}

TEST_F(SchemaTest, AnEstimateIsTheEnginesOwnForOneTable) {
    ASSERT_TRUE(user->execute("insert into parent (id, code) values (1, 'a'), (2, 'b')").status);
    // Refreshes the engine's statistics, so the estimate is not left from before the insert.
    ASSERT_TRUE(user->execute("analyze table parent").status);
    const db::Read<std::optional<std::uint64_t>> estimate =
        db::estimate_rows(*reader, db(), "parent");
    ASSERT_TRUE(estimate) << estimate.error;
    const db::Outcome server = reader->execute(
        "select table_rows from information_schema.tables where table_schema = database() and "
        "table_name = 'parent'");
    ASSERT_TRUE(server.status);
    // Two levels are checked: the read succeeded, and the optional inside it holds a number. The
    // line below relies on both when it dereferences twice.
    ASSERT_TRUE(*estimate.value);
    // Compares with the server's own figure and not with 2, since table_rows need not be exact.
    // The cell is text, so the number is turned into text as well.
    EXPECT_EQ(std::to_string(**estimate.value), std::string(server.rows().cell(1, 0)));
    EXPECT_FALSE(db::estimate_rows(*reader, db(), "no_such_table"));
}

TEST_F(SchemaTest, AStoppedCountIsNotSent) {
    db::Stop stop;
    // The stop is requested before count_rows gets the object, so the count must end with the
    // error for a statement that was never sent, even though parent exists and could be counted.
    stop.stop([] { return true; });
    const auto counted = db::count_rows(*reader, db(), "parent", &stop);
    EXPECT_FALSE(counted);
    EXPECT_EQ(counted.error, db::stopped_before_sent);
}

// A user with rights on one table only sees that table, and nothing of a
// database it has no rights on.
TEST_F(SchemaTest, WhatTheUserMayNotSeeIsAbsent) {
    // Declared before the connection that logs in with it, so the connection is closed first when
    // the test ends.
    const test::ScratchUser account("nobody", "no-rights-here");
    ScratchDatabase hidden("hidden");
    ASSERT_TRUE(
        user->execute("create table " + db::quote_identifier(hidden.name()) + ".secret (i int)")
            .status);
    account.grant("select on " + db::quote_identifier(db()) + ".parent");
    auto nobody = test::connect("", account.login());

    const auto databases = db::read_databases(*nobody);
    ASSERT_TRUE(databases) << databases.error;
    const std::vector<std::string>& seen = *databases.value;
    // A right on a single table is enough for its database to be listed.
    EXPECT_NE(std::find(seen.begin(), seen.end(), db()), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), hidden.name()), seen.end());

    const auto counts = db::read_counts(*nobody, db());
    ASSERT_TRUE(counts) << counts.error;
    // The first element is the count of tables: parent is counted and child is not. The view,
    // routines, trigger and event give zeros although they exist.
    EXPECT_EQ(*counts.value, (db::KindCounts{1, 0, 0, 0, 0, 0}));
    const auto tables = db::read_objects(*nobody, db(), ObjectKind::table);
    ASSERT_TRUE(tables) << tables.error;
    EXPECT_EQ(names_of(*tables.value), std::vector<std::string>{"parent"});
    // A table without rights fails to read in the same way as a missing one, while the granted
    // table beside it can be read.
    EXPECT_FALSE(db::read_table(*nobody, db(), "child"));
    EXPECT_TRUE(db::read_table(*nobody, db(), "parent"));

    EXPECT_FALSE(db::read_counts(*nobody, hidden.name()));
    for (const KindCase& c : fixture_objects) {
        const auto objects = db::read_objects(*nobody, hidden.name(), c.kind);
        // Either a failed read or an empty list is accepted here. What matters is that no object's
        // name comes through, whereas read_counts above has to fail.
        EXPECT_TRUE(!objects || objects.value->empty()) << kind_name(c.kind);
    }
    const auto detail = db::read_table(*nobody, hidden.name(), "secret");
    EXPECT_FALSE(detail);
    EXPECT_FALSE(detail.error.empty());
    EXPECT_FALSE(db::show_create(*nobody, hidden.name(), "secret", ObjectKind::table));
    EXPECT_FALSE(db::count_rows(*nobody, hidden.name(), "secret"));
    // The account can see this database, but the right to select from parent doesn't extend to the
    // text of a procedure in it.
    EXPECT_FALSE(db::show_create(*nobody, db(), "touch", ObjectKind::procedure));
}
