// Changing a result's rows in its table, against the real server: which
// results can be changed, values read back byte for byte in each sql_mode
// that changes how literals read, and rows changed by someone else between
// the read and the apply.
#include "db/edits.h"
#include "db/sql_literals.h"
#include "db/user.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <cctype>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace sqlpane;

namespace {

// Runs the editing code end to end on a scratch database that SetUp makes anew for each test.
// `user` reads the rows to be edited, while `other` plays a second client that changes rows in
// between and looks at what was committed. Tests that write go through apply(), which finds the
// target table of a result, turns the pending edits into statements and runs them on a separate
// session set up as the rows were read. A result must be read before its edits are made, because
// they name rows and columns by their place in it.
class Edits : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("edits");
        user = test::connect(scratch->name());
        other = test::connect(scratch->name());
    }
    // Runs on `user` unless `on` names another connection. ASSERT_TRUE returns from this helper
    // only, so a statement that fails marks the test as failed but the test body goes on.
    void must(const std::string& sql, db::User* on = nullptr) {
        db::Outcome o = (on ? on : user.get())->execute(sql);
        ASSERT_TRUE(o.status) << sql << ": " << o.error();
    }
    // A function that returns a value cannot use ASSERT_TRUE, so a failed read is recorded and its
    // outcome still returned; check `status` before using the rows where the query may fail.
    db::Outcome read(const std::string& sql) {
        db::Outcome o = user->execute(sql);
        EXPECT_TRUE(o.status) << sql << ": " << (o.status ? "" : o.error());
        return o;
    }
    // The values the server holds, as hex (NULL as "NULL").
    static std::string upper_hex(const std::string& bytes) {
        // Cuts the two characters before the digits and the quote after them, so that X'0a' leaves
        // 0a. The digits are then raised to 0A, because the server's HEX() writes capitals and the
        // tests compare the texts exactly.
        std::string hex = db::hex_literal(bytes).substr(2);
        hex.pop_back();
        for (char& c : hex)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return hex;
    }
    // Reads over `other`, so a change that the apply made but did not commit does not show. The
    // columns go into the query as given: a caller that wants hex writes hex(...) itself. Only the
    // first row found is returned.
    std::vector<std::string> hex_of(const std::string& columns, const std::string& where) {
        db::Outcome o = other->execute("select " + columns + " from t where " + where);
        EXPECT_TRUE(o.status) << (o.status ? "" : o.error());
        std::vector<std::string> out;
        // Row 0 of a result is not a row of values, so values start at row 1 and a count below 2
        // means that nothing matched. The empty list returned then differs from what a test
        // expects and fails it there.
        if (!o.status || o.rows().row_count() < 2)
            return out;
        for (std::size_t c = 0; c < o.rows().column_count(); ++c)
            out.push_back(o.rows().is_null(1, c) ? "NULL" : std::string(o.rows().cell(1, c)));
        return out;
    }
    // An apply's own session for rows read as `fetched` was.
    std::unique_ptr<db::User> session(const db::Outcome& fetched) {
        std::string why;
        // read_with() comes from the fetched rows, not from the connection as it is now.
        // literal_style() takes the same value when the statements are written, so the session
        // reads the literals by the rules they were written for.
        auto own = db::open_apply_session(user->login(), fetched.rows().read_with(), why);
        EXPECT_TRUE(own) << why;
        return own;
    }
    // Pass `on` when the test must know the connection beforehand, as the one that kills it does;
    // otherwise a session is opened for this apply and closed on return. The target is looked up
    // over `user` in both cases.
    db::Applied apply(const db::Outcome& fetched, const db::PendingEdits& edits,
                      db::User* on = nullptr) {
        const db::EditTarget target = db::find_edit_target(*user, fetched.rows());
        EXPECT_TRUE(target.editable()) << target.read_only;
        const auto statements = db::edit_statements(target, fetched.rows(), edits,
                                                    db::literal_style(fetched.rows().read_with()));
        std::unique_ptr<db::User> own = on ? nullptr : session(fetched);
        return db::apply_edits(on ? *on : *own, statements);
    }
    // Declared before the connections, so it is destroyed after them: both are closed by the time
    // the scratch database goes.
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<db::User> user, other;
};

TEST_F(Edits, OnlyAResultHoldingOneBaseTablesKeyCanBeChanged) {
    for (const char* sql : {
             "create table pk (id int primary key, name varchar(20), n int)",
             "create table composite (a int, b varchar(5), v int, primary key (a, b))",
             "create table uniq (code char(4) not null, v int, unique key (code))",
             "create table nullable_uniq (code char(4) null, v int, unique key (code))",
             "create table nokey (v int, w int)",
             "create view pk_view as select id, name from pk",
             "insert into pk values (1, 'a', 5), (2, 'b', 5)",
         })
        must(sql);
    // `key` lists where the key's columns stand in the result, in the key's own order. For "select
    // b, v, a" from a table keyed by (a, b) it is {2, 0}: a is at 2 and b at 0.
    struct Case {
        const char* sql;
        std::string read_only;             // empty: editable
        std::vector<std::size_t> key = {}; // when editable
    };
    const std::string db = scratch->name();
    // A unique key over a nullable column does not count, since it lets several rows hold NULL and
    // so cannot tell them apart. The self-join of pk is refused as two tables although both
    // aliases read the same one.
    const Case cases[] = {
        {"select * from pk", "", {0}},
        {"select name, id from pk where id = 2", "", {1}},
        {"select b, v, a from composite", "", {2, 0}},
        {"select v, code from uniq", "", {1}},
        {"select Name, ID from pk", "", {1}},
        {"select * from nullable_uniq",
         "read-only: " + db +
             ".nullable_uniq has no primary key and no unique key of NOT NULL "
             "columns"},
        {"select * from nokey",
         "read-only: " + db + ".nokey has no primary key and no unique key of NOT NULL columns"},
        {"select name, n from pk",
         "read-only: the result does not hold the primary key of " + db + ".pk"},
        {"select * from pk_view", "read-only: " + db + ".pk_view is a view"},
        {"select pk.id, v.name from pk join pk_view v on v.id = pk.id",
         "read-only: the result's columns come from more than one table"},
        {"select a.id, b.name from pk a join pk b on a.id = b.id",
         "read-only: the result's columns come from more than one table"},
        {"select id, name, n + 1 as more from pk", "read-only: more is not a column of a table"},
        {"select n, count(*) from pk group by n", "read-only: count(*) is not a column of a table"},
        {"select id, id from pk", "read-only: id is in the result twice"},
        {"select id, name from pk union select id, name from pk",
         "read-only: id is not a column of a table"},
        {"select * from (select id, name from pk) x",
         "read-only: the rows do not come from one table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        db::Outcome fetched = read(c.sql);
        ASSERT_TRUE(fetched.status);
        const db::EditTarget target = db::find_edit_target(*user, fetched.rows());
        EXPECT_EQ(target.read_only, c.read_only);
        // Checked for the refused results too: their expected key is the empty default, so a
        // refusal must not leave a half-found key behind.
        EXPECT_EQ(target.key, c.key);
    }
}

TEST_F(Edits, AwkwardValuesReadBackByteForByteInEachSqlMode) {
    must("create table t (id int primary key, txt text, bin varbinary(300), d decimal(40,10), "
         "dt datetime(6), j json, f float, l varchar(20) character set latin1, big longtext) "
         "charset utf8mb4");
    // The other columns start as NULL, so the first pass replaces NULLs. Later passes find txt and
    // bin NULL again, but d, dt, j, l and big as the pass before left them.
    must("insert into t (id, f) values (1, 0.1)");
    std::string bytes;
    // All 256 byte values, among them zero, the quote and the backslash, which a literal must not
    // let end or alter the value.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    // A backslash must be escaped in the default mode but is an ordinary character under
    // NO_BACKSLASH_ESCAPES, and double quotes enclose names under ANSI_QUOTES. The four-byte
    // character needs utf8mb4, and the space at the end shows whether trailing blanks survive.
    const std::string awkward =
        "it's \"quoted\" \\ back\\slash \\' \n line\r\n \x1a z \xf0\x9f\x98\x80 ";
    // 16 MB once; then a value that only changes its first letter, which
    // the apply names by all 16 MB as read.
    std::string huge(16 * 1024 * 1024, 'x');
    for (const char* mode :
         {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"}) {
        SCOPED_TRACE(mode);
        // Set before the read, because the apply takes its session and its literal style from what
        // the fetched rows carry.
        must(std::string("set session sql_mode = '") + mode + "'");
        db::Outcome fetched = read("select id, txt, bin, d, dt, j, f, l, big from t");
        ASSERT_TRUE(fetched.status);
        db::PendingEdits edits;
        // Edits count rows from 0, unlike cell(), whose first row of values is 1. Columns count
        // from 0 in the order of the select: id is 0, txt 1 and big 8. f, at 6, is left alone
        // here.
        edits.changed.push_back({0,
                                 {{1, awkward + mode},
                                  {2, bytes},
                                  {3, "-123456789012345678901234567890.0123456789"},
                                  {4, "2024-02-29 23:59:59.999999"},
                                  {5, R"({"a": "it's", "b": [1, "\\\""]})"},
                                  {7, "caf\xc3\xa9"},
                                  {8, huge}}});
        // Changed after the edits were filled, so it counts for the next pass. The mode's length
        // picks the letter: 0 gives 'a', 20 gives 'u', 11 gives 'l'. The passes thus write x, a, u
        // and l in turn, each different from the letter stored before.
        huge[0] = char('a' + std::string_view(mode).size() % 26);
        const db::Applied applied = apply(fetched, edits);
        ASSERT_TRUE(applied.committed) << applied.message;
        // Text is compared as the hex of its stored bytes, which no conversion on the way back can
        // hide: the é sent as the two bytes C3 A9 must be the single E9 in the latin1 column. For
        // big only the length is compared.
        EXPECT_EQ(hex_of("hex(txt), hex(bin), d, dt, j, hex(l), length(big)", "id = 1"),
                  (std::vector<std::string>{upper_hex(awkward + mode), upper_hex(bytes),
                                            "-123456789012345678901234567890.0123456789",
                                            "2024-02-29 23:59:59.999999",
                                            R"({"a": "it's", "b": [1, "\\\""]})", "636166E9",
                                            std::to_string(huge.size())}));
        // Then each back to NULL, the float's rounded text naming its row.
        db::Outcome again = read("select id, txt, bin, d, dt, j, f, l from t");
        // The second read leaves out big, so these statements need not carry 16 MB. Columns 1, 2
        // and 6 are txt, bin and f.
        db::PendingEdits nulls;
        nulls.changed.push_back({0, {{1, std::nullopt}, {2, std::nullopt}, {6, std::nullopt}}});
        const db::Applied cleared = apply(again, nulls);
        ASSERT_TRUE(cleared.committed) << cleared.message;
        EXPECT_EQ(hex_of("txt, bin, f", "id = 1"),
                  (std::vector<std::string>{"NULL", "NULL", "NULL"}));
        // Puts back the float that was just cleared, so the next pass again has a rounded value in
        // its row.
        must("update t set f = 0.1 where id = 1");
    }
}

TEST_F(Edits, ARowChangedOrDeletedSinceItWasReadStopsTheWholeApply) {
    must("create table t (id int primary key, name varchar(20), n int)");
    must("insert into t values (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)");
    db::Outcome fetched = read("select * from t order by id");
    struct Case {
        const char* what;
        const char* meanwhile; // on the other connection, between the read and the apply
        db::PendingEdits edits;
        std::string message;
    };
    // The edits are given as changed rows, deleted rows and added rows. All but the second case
    // also hold a valid change of row 0 to "uno", which must be undone with the rest. Messages
    // count from 1, so index 1 is reported as row 2.
    const std::vector<Case> cases = {
        {"an update of a row changed since",
         "update t set name = 'TWO' where id = 2",
         {{{0, {{1, std::string("uno")}}}, {1, {{1, std::string("dos")}}}}, {}, {}},
         "row 2 (id = 2) was changed on the server since it was read: nothing was applied"},
        {"an update of a row deleted since",
         "delete from t where id = 2",
         {{{1, {{2, std::string("20")}}}}, {}, {}},
         "row 2 (id = 2) was changed on the server since it was read: nothing was applied"},
        {"a delete of a row changed since",
         "update t set n = 30 where id = 3",
         {{{0, {{1, std::string("uno")}}}}, {2}, {}},
         "row 3 (id = 3) was changed on the server since it was read: nothing was applied"},
        {"an insert of a key that is taken",
         nullptr,
         {{{0, {{1, std::string("uno")}}}}, {}, {{{{0, std::string("1")}}}}},
         "new row 1: ERROR 1062 (23000): Duplicate entry '1' for key 'PRIMARY': nothing was "
         "applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `fetched` was read once, before the loop. Restoring the same three rows makes it true
        // again for each case, until `meanwhile` changes the table.
        must("delete from t");
        must("insert into t values (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)");
        if (c.meanwhile)
            must(c.meanwhile, other.get());
        // Taken after the other client's change, so only the apply can make a difference. In the
        // first case it is "1one1,2TWO2,3three3"; a half-applied edit would turn the start into
        // "1uno1".
        db::Outcome before = other->execute("select group_concat(id, name, n order by id) from t");
        const db::Applied applied = apply(fetched, c.edits);
        EXPECT_FALSE(applied.committed);
        EXPECT_EQ(applied.message, c.message);
        db::Outcome after = other->execute("select group_concat(id, name, n order by id) from t");
        EXPECT_EQ(after.rows().cell(1, 0), before.rows().cell(1, 0)) << "nothing applied";
    }
}

TEST_F(Edits, WhatTheServerDoesOnUpdateIsNoFailure) {
    must("create table t (id int auto_increment primary key, name varchar(20), "
         "stamp timestamp(6) not null default current_timestamp(6) on update "
         "current_timestamp(6), touched int not null default 0)");
    must("create trigger t_touch before update on t for each row set new.touched = "
         "old.touched + 1");
    must("insert into t (id, name) values (1, 'one'), (2, 'two')");
    // The same value again: matched, not changed, and no failure.
    db::Outcome fetched = read("select id, name, touched from t order by id");
    db::PendingEdits edits;
    edits.changed.push_back({0, {{1, std::string("one")}}});
    edits.changed.push_back({1, {{1, std::string("second")}}});
    edits.added.push_back({{{1, std::string("new")}}});
    // A new row with no values at all: the server fills in the id and the defaults, and name stays
    // NULL.
    edits.added.push_back({});
    must("set session autocommit = 0");
    const db::Applied applied = apply(fetched, edits);
    ASSERT_TRUE(applied.committed) << applied.message;
    // Seen from another connection: committed, the new rows with their ids.
    db::Outcome seen = other->execute("select group_concat(id, ':', ifnull(name, '-'), ':', "
                                      "touched order by id) from t");
    // The trigger raised touched from 0 to 1 in both updated rows, even where the name stayed the
    // same. It does not run for inserts, so the new rows keep 0, and the dash stands for the NULL
    // name.
    EXPECT_EQ(seen.rows().cell(1, 0), "1:one:1,2:second:1,3:new:0,4:-:0");
    // One entry per statement in the order they ran: 0 for the two updates, then the ids given to
    // the two inserts.
    EXPECT_EQ(applied.insert_ids, (std::vector<std::uint64_t>{0, 0, 3, 4}));
    // Read again by key: what the trigger wrote shows.
    const db::EditTarget target = db::find_edit_target(*user, fetched.rows());
    const db::ReadAgain again = db::read_again(*user, target, fetched.rows(), edits,
                                               db::literal_style(fetched.rows().read_with()));
    // Only the changed rows are read again, not the added ones. Each comes with its index in the
    // result and all its values in the result's column order.
    const db::ReadAgain expected = {
        {0, {std::string("1"), std::string("one"), std::string("1")}},
        {1, {std::string("2"), std::string("second"), std::string("1")}}};
    EXPECT_EQ(again, expected);
}

TEST_F(Edits, ChangedRowsAreReadBackByTheirKeyWhateverTheOrderOfItsColumns) {
    must("create table t (a int, b varchar(10), v int, primary key (b, a))");
    must("insert into t values (1, 'x', 1), (2, 'Y', 2), (3, 'z', 3)");
    db::Outcome fetched = read("select a, b, v from t order by a");
    db::PendingEdits edits;
    edits.changed.push_back({0, {{2, std::string("10")}}});
    // This row must be looked up by its new key, ('y2', 2): after the apply no row has ('Y', 2)
    // any more.
    edits.changed.push_back({1, {{1, std::string("y2")}}}); // a key column changed
    edits.changed.push_back({2, {{2, std::nullopt}}});
    ASSERT_TRUE(apply(fetched, edits).committed);
    const db::EditTarget target = db::find_edit_target(*user, fetched.rows());
    const db::ReadAgain again = db::read_again(*user, target, fetched.rows(), edits,
                                               db::literal_style(fetched.rows().read_with()));
    const db::ReadAgain expected = {{0, {std::string("1"), std::string("x"), std::string("10")}},
                                    {1, {std::string("2"), std::string("y2"), std::string("2")}},
                                    {2, {std::string("3"), std::string("z"), std::nullopt}}};
    EXPECT_EQ(again, expected);
}

// SLEEP() returns 0 when it runs out, so the trigger does not alter v. Row 1 passes at once and
// row 2 waits up to 5 seconds, which puts the kill after the first update has run and before the
// COMMIT.
TEST_F(Edits, ALostConnectionDuringTheApplyLeavesNothingHalfApplied) {
    must("create table t (id int primary key, v int)");
    // The second row's update waits in its trigger while its connection is killed.
    must("create trigger t_slow before update on t for each row "
         "set new.v = new.v + sleep(if(new.id = 2, 5, 0))");
    must("insert into t values (1, 10), (2, 20)");
    db::Outcome fetched = read("select id, v from t order by id");
    db::PendingEdits edits;
    edits.changed.push_back({0, {{1, std::string("11")}}});
    edits.changed.push_back({1, {{1, std::string("21")}}});
    // Opened here and not inside apply(), because the killer needs the connection's id before the
    // statements start.
    std::unique_ptr<db::User> own = session(fetched);
    const std::string id = std::to_string(own->connection_id());
    std::thread killer([&] {
        // Looks up to 100 times, 50 ms apart, and sends the kill even if the update was never
        // seen, so the thread always ends.
        for (int waited = 0; waited < 100; ++waited) { // until the second update sleeps
            db::Outcome list = other->execute("select count(*) from information_schema.processlist "
                                              "where id = " +
                                              id + " and info like 'UPDATE%'");
            if (list.status && list.rows().cell(1, 0) == "1")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        other->execute("kill " + id);
    });
    const db::Applied applied = apply(fetched, edits, own.get());
    // Joined before `other` is used below, since the thread runs its queries on that same
    // connection.
    killer.join();
    EXPECT_FALSE(applied.committed);
    EXPECT_FALSE(applied.unknown) << "lost before the COMMIT was sent";
    EXPECT_TRUE(applied.message.ends_with(": nothing was applied")) << applied.message;
    // The first update had already run when the connection died. The server rolls back an open
    // transaction then, so 11 must be gone and 10 back.
    EXPECT_EQ(hex_of("group_concat(v order by id)", "1"), std::vector<std::string>{"10,20"});
}

} // namespace

// A BIT(M) value is written whole or refused with its width, never cut to
// the bits that fit (which would write another value).
TEST_F(Edits, ABitValueWiderThanItsColumnIsRefused) {
    must("create table t (id int primary key, b8 bit(8), b64 bit(64))");
    must("insert into t values (1, 1, 1)");
    const db::Outcome fetched = read("select id, b8, b64 from t");
    const auto& columns = fetched.rows().columns();
    struct Case {
        std::size_t column;
        std::string hex;
        bool refused;
    };
    // Width counts from the highest bit that is set, not from the number of bytes: 00ff needs 8
    // bits and fits b8, while 0100 needs 9 and does not. An empty value needs none.
    const Case cases[] = {
        {1, "ff", false},
        {1, "00ff", false}, // leading zero bytes add no width
        {1, "0100", true},
        {2, "ffffffffffffffff", false},
        {2, "010000000000000000", true},
        {2, "ff0000000000000001", true},
        {2, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::string bytes;
        for (std::size_t i = 0; i + 1 < c.hex.size(); i += 2)
            bytes += char(std::stoi(c.hex.substr(i, 2), nullptr, 16));
        const std::string why = db::why_value_refused(columns[c.column], bytes);
        EXPECT_EQ(!why.empty(), c.refused) << why;
    }
    // The length 9 is given because the text holds zero bytes, at the first of which a plain C
    // string would end. A 1 followed by eight zero bytes needs 1 + 8 * 8 = 65 bits.
    EXPECT_EQ(db::why_value_refused(columns[2], std::string("\x01\0\0\0\0\0\0\0\0", 9)),
              "a BIT(64) holds 64 bits: X'010000000000000000' needs 65");
    // The widest that fits is written as it is.
    db::PendingEdits edits;
    edits.changed.push_back({0, {{2, std::string(8, '\xff')}}});
    const db::Applied applied = apply(fetched, edits);
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(hex_of("hex(b64)", "id = 1"), std::vector<std::string>{"FFFFFFFFFFFFFFFF"});
}

// An ENUM key of '' is its error value (index 0) or a member '': the text
// names either row, so neither is changed by it.
TEST_F(Edits, AnEnumKeyOfTheEmptyTextNamesNoRow) {
    // Under a strict mode the server would refuse the 0 inserted below, and there would be no row
    // with the error value.
    must("set sql_mode = ''");
    must("create table t (k enum('a', '') not null primary key, n int, w varchar(10))");
    must("insert into t values (0, 5, 'zero')");
    must("insert into t values ('', 5, 'member')");
    must("insert into t values ('a', 5, 'a')");
    // Ordered by w, the rows are 'a', 'member' and 'zero', at indexes 0, 1 and 2. The last two
    // have different keys on the server, numbers 2 and 0, but both arrive as ''. The table as a
    // whole stays editable; the refusal is made row by row.
    const db::Outcome fetched = read("select k, n, w from t order by w");
    const db::EditTarget target = db::find_edit_target(*user, fetched.rows());
    ASSERT_TRUE(target.editable()) << target.read_only;
    ASSERT_EQ(fetched.rows().row_count(), 4u);
    EXPECT_EQ(db::why_not_editable(target, fetched.rows(), 0, 1), ""); // 'a'
    for (const std::size_t row : {1, 2}) {                             // member, zero
        SCOPED_TRACE(row);
        EXPECT_EQ(db::why_not_editable(target, fetched.rows(), row, 1),
                  "the key k holds '', which an ENUM shows for its error value and for a member "
                  "'' alike: the row cannot be told from another by it");
    }
}

// Where database names differ only in case (lower_case_table_names 0), a
// view is not edited through the table of its name in the other database,
// and a table's key is its own.
TEST_F(Edits, NamesThatDifferOnlyInCaseAreTwoObjects) {
    const db::Outcome folding = read("select @@lower_case_table_names");
    if (folding.rows().cell(1, 0) != "0")
        GTEST_SKIP() << "the server folds names' case";
    const std::string lower = scratch->name();
    std::string upper = lower;
    upper[0] = 'T';
    // Drops the second database however the test ends, also when an ASSERT leaves early. "if
    // exists" covers an end before it was created. The connection into it is declared later and so
    // closes first.
    struct DropUpper {
        std::string name;
        ~DropUpper() { test::admin("drop database if exists " + db::quote_identifier(name)); }
    } drop{upper};
    const std::string l = db::quote_identifier(lower), u = db::quote_identifier(upper);
    // The view `users` reads user_accounts, but the lower-case database also has a real table
    // `users` with the same columns. A lookup that ignored case would take that table for the
    // view's and change the wrong rows.
    for (const std::string& sql :
         {"create table " + l + ".user_accounts (id int primary key, name text, active int)",
          "create table " + l + ".users (id int primary key, name text, active int)",
          "insert into " + l + ".user_accounts values (1, 'ann', 1), (2, 'bob', 1)",
          "insert into " + l + ".users values (1, 'ann', 1), (2, 'bob', 1)", "create database " + u,
          "create view " + u + ".users as select id, name, active from " + l + ".user_accounts"})
        must(sql);
    auto in_upper = test::connect(upper);
    const db::Outcome view = in_upper->execute("select * from users");
    ASSERT_TRUE(view.status) << view.error();
    // Looked up over `user`, whose current database is the lower-case one, so the database must
    // come from the result itself.
    const db::EditTarget through_view = db::find_edit_target(*user, view.rows());
    EXPECT_FALSE(through_view.editable());
    EXPECT_EQ(through_view.read_only, "read-only: " + upper + ".users is a view");
    const db::Outcome table = read("select * from users");
    const db::EditTarget own = db::find_edit_target(*user, table.rows());
    ASSERT_TRUE(own.editable()) << own.read_only;
    EXPECT_EQ(own.key, std::vector<std::size_t>{0});
}
