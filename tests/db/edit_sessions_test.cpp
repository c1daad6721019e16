// Applying edits outside an ordinary session, against the real server:
// other character sets, time zones, views, joins, temporary tables,
// server languages and session settings. Each case is one that once
// changed a row the user never saw, or refused a sound edit.
#include "db/edits.h"
#include "db/select_source.h"
#include "db/server_sql.h"
#include "db/sql_literals.h"
#include "db/user.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sqlpane;

namespace {

// Reads rows on one connection, applies edits on another and checks over a third what the table
// then holds. The fixture gives each test a scratch database and an admin connection. A test makes
// its tables with must(), fetches with read() on a user whose character set or settings may
// differ, and hands the outcome to apply(), which finds the target, writes the statements and runs
// them on a session opened from the settings of the fetch. seen() then reads the result back over
// admin. The two plain tests check quote_name and select_source without a server.
class EditSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("esess");
        admin = test::connect(scratch->name());
    }
    std::unique_ptr<db::User> connect(const std::string& charset) {
        test::Login login;
        login.charset = charset;
        return test::connect(scratch->name(), login);
    }
    void must(db::User& on, const std::string& sql) {
        const db::Outcome o = on.execute(sql);
        // ASSERT_TRUE returns from must() alone, so after a failed statement the calling test
        // carries on with the failure recorded.
        ASSERT_TRUE(o.status) << sql << ": " << o.error();
    }
    // Hands back the outcome even when it failed: ASSERT cannot be used in a function that returns
    // a value, so a caller that needs the rows has to check status itself.
    db::Outcome read(db::User& on, const std::string& sql) {
        db::Outcome o = on.execute(sql);
        EXPECT_TRUE(o.status) << sql << ": " << (o.status ? "" : o.error());
        return o;
    }
    // What the admin connection (utf8mb4) sees.
    std::string seen(const std::string& sql) {
        const db::Outcome o = admin->execute(sql);
        EXPECT_TRUE(o.status) << sql << ": " << (o.status ? "" : o.error());
        // The order of the checks matters: row 1 is looked at only once the query has succeeded
        // and row_count() shows a row beyond row 0. A failed query, an empty result and a real
        // null all give the text NULL, though only the first also fails the test.
        return o.status && o.rows().row_count() > 1 && !o.rows().is_null(1, 0)
                   ? std::string(o.rows().cell(1, 0))
                   : "NULL";
    }
    // The whole apply as the window makes it: the target looked up, the
    // statements written and run on a session of the apply's own.
    db::Applied apply(db::User& user, const db::Outcome& fetched, const db::PendingEdits& edits,
                      const std::string& before = {}) {
        // Looked up over admin, whose session has none of the user's temporary tables; what the
        // rows were read under comes in with fetched.
        const db::EditTarget target = db::find_edit_target(*admin, fetched.rows());
        EXPECT_TRUE(target.editable()) << target.read_only;
        // These are the settings the rows were read under, not those the user's session has now;
        // the literals and the apply's session both follow them, which lets a test change the time
        // zone or character set after the read.
        const db::ReadWith& read = fetched.rows().read_with();
        const auto statements =
            db::edit_statements(target, fetched.rows(), edits, db::literal_style(read));
        db::Applied refused;
        // Asked on the user's own connection, since a temporary table exists only in the session
        // that made it; the session opened below could not see it.
        refused.message = db::temporary_table_hides(user, target, read);
        if (!refused.message.empty())
            return refused;
        std::string why;
        const std::unique_ptr<db::User> own = db::open_apply_session(user.login(), read, why);
        EXPECT_TRUE(own) << why;
        if (!own)
            return refused;
        // Runs after the session has been set up, so a setting made here overrides the one from
        // the setup.
        if (!before.empty())
            must(*own, before);
        db::Applied applied = db::apply_edits(*own, statements);
        if (applied.committed) {
            const std::size_t added = edits.added.size();
            // insert_ids may be longer than the list of added rows, and its last entries are the
            // ones that belong to them: with three ids and one added row, the third is taken. It
            // must hold at least as many ids as there are added rows, or the iterator would start
            // before the beginning.
            const std::vector<std::uint64_t> ids(applied.insert_ids.end() - std::ptrdiff_t(added),
                                                 applied.insert_ids.end());
            applied.inserted = db::read_inserted(*own, target, fetched.rows(), edits, ids,
                                                 db::literal_style(read));
        }
        return applied;
    }
    // PendingEdits counts data rows from 0 while Rows::cell counts them from 1, so change(0, 1, v)
    // edits the value that cell(1, 1) shows. Columns count from 0 in both.
    static db::PendingEdits change(std::size_t row, std::size_t column, db::CellValue value) {
        db::PendingEdits edits;
        edits.changed.push_back({row, {{column, std::move(value)}}});
        return edits;
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<db::User> admin;
};

TEST(QuoteName, NamesAreQuotedByCharactersOfTheirCharacterSet) {
    struct Case {
        const char* what;
        std::string name, charset;
        std::optional<std::string> quoted;
    };
    // 0x60 is the backquote, but in gbk, big5 and sjis it can also be the second byte of a
    // two-byte character; such a name is refused, as is a lead byte with nothing after it. A 0x5c
    // in that place is kept: 81 5c 60 in gbk is one character and then a real backquote, so only
    // the 60 is doubled. In latin1 the e9 stands alone, so the backquote after it is doubled too.
    const Case cases[] = {
        {"a backquote doubled", "a`b", "utf8mb4", "`a``b`"},
        {"gbk: a character ending in 0x5c", "a\x81\x5c", "gbk", "`a\x81\x5c`"},
        {"gbk: a character, then a backquote", "\x81\x5c`", "gbk", "`\x81\x5c```"},
        {"gbk: 0x60 the second byte of a character", "\x81\x60", "gbk", std::nullopt},
        {"big5: 0x60 inside a character", "\xa4\x60", "big5", std::nullopt},
        {"sjis: 0x60 inside a character", "\x81\x60", "sjis", std::nullopt},
        {"gbk: a lead byte without its character", "ab\x81", "gbk", std::nullopt},
        {"a NUL", std::string("a\0b", 3), "utf8mb4", std::nullopt},
        {"latin1: every byte its own character", "\xe9`", "latin1", "`\xe9```"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db::quote_name(c.name, c.charset), c.quoted);
    }
}

TEST(SelectSource, OnlyASelectOfOneTableNamesItsTable) {
    struct Case {
        const char* sql;
        db::SelectSource source; // why_not alone when it is not one
    };
    const auto from = [](const char* database, const char* table, const char* alias) {
        return db::SelectSource{database, table, alias, ""};
    };
    const auto not_one = [](const char* why) { return db::SelectSource{"", "", "", why}; };
    // Words inside strings, comments and parentheses must not count as clauses: a join in a
    // subquery still leaves one table outside. A doubled backquote in a quoted name is read as
    // one, so `my``db` becomes my`db.
    const Case cases[] = {
        {"select * from t", from("", "t", "")},
        {"SELECT a FROM `my``db`.`t` AS x WHERE a = 1;", from("my`db", "t", "x")},
        {"select * from t x order by 1", from("", "t", "x")},
        {"select 'from x join y' from t -- join u\n", from("", "t", "")},
        {"select * from t where id in (select id from u join v using (id))", from("", "t", "")},
        {"select * from t join u", not_one("the rows come from more than one table")},
        {"select * from t left join u on 1", not_one("the rows come from more than one table")},
        {"select * from t, u", not_one("the rows come from more than one table")},
        {"select * from (select 1) d", not_one("the rows do not come from one table")},
        {"select * from t partition (p0)", not_one("the rows do not come from one table")},
        {"select * from t union select * from t",
         not_one("the rows come from more than one SELECT")},
        {"select 1; select * from t", not_one("the statement is more than one statement")},
        {"insert into t select * from u",
         not_one("the rows do not come from a SELECT of one table")},
        {"with c as (select * from t) select * from c",
         not_one("the rows do not come from a SELECT of one table")},
        {"/*!50000 select */ * from t", not_one("the rows do not come from a SELECT of one table")},
        {"select * from t where a = 'unclosed", not_one("the statement could not be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db::select_source(c.sql, {}), c.source);
    }
}

TEST_F(EditSessions, AHostileNameOnAGbkConnectionMakesTheResultReadOnly) {
    // 乣 is 81 60 in gbk; the third column's name would end its quotes early.
    must(*admin, "create table acct (id int primary key, `乣` int, "
                 "`乣 = 0, note = 0x70776e6564 WHERE id = 2 #` int, note varchar(20))");
    // The third column's name contains WHERE id = 2, so if it were read as SQL, an edit of row 1
    // would land on row 2.
    must(*admin, "insert into acct values (1, 1, 5, 'mine'), (2, 1, 6, 'not mine')");
    auto gbk = connect("gbk");
    const db::Outcome fetched = read(*gbk, "select * from acct");
    const db::EditTarget target = db::find_edit_target(*admin, fetched.rows());
    // One such name is enough to make the whole result read-only, and the message quotes it in the
    // connection's own bytes, 81 60, not in UTF-8.
    EXPECT_EQ(target.read_only, "read-only: the name \x81\x60 cannot be written safely in the "
                                "connection's character set (gbk)");
    // Nor is anything written for it, whatever asks.
    const auto statements = db::edit_statements(target, fetched.rows(), change(0, 2, "9"),
                                                db::literal_style(fetched.rows().read_with()));
    EXPECT_TRUE(statements.empty());
    // A name with 0x5c inside a character is written whole.
    must(*admin, "create table acct2 (id int primary key, `a乗` int)");
    must(*admin, "insert into acct2 values (1, 1), (2, 1)");
    const db::Outcome second = read(*gbk, "select * from acct2 order by id");
    const db::Applied applied = apply(*gbk, second, change(0, 1, std::string("9")));
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(seen("select group_concat(id, ':', `a乗` order by id) from acct2"), "1:9,2:1");
}

TEST_F(EditSessions, WhatCannotBeFoundExactlyIsReadOnlyAndSaysWhy) {
    // The view users reads user_accounts in this second database, which also has a real table
    // users. Pairing the view's name with the underlying table's database would therefore land on
    // a table that exists but is not the one shown.
    test::ScratchDatabase legacy("legacy");
    const std::string l = legacy.name(), db = scratch->name();
    for (const std::string& sql : std::vector<std::string>{
             "create table " + l + ".user_accounts (id int primary key, name varchar(9))",
             "create table " + l + ".users (id int primary key, name varchar(9))",
             "create view users as select id, name from " + l + ".user_accounts",
             "create table items (id int primary key, qty int)",
             "insert into items values (1, 1), (2, 2)",
             "create table wide (name varchar(10) charset utf8mb4 primary key, v int)",
             "create table notes (id int primary key, body varchar(20) charset utf8mb4)",
         })
        must(*admin, sql);
    auto latin1 = connect("latin1");
    struct Case {
        std::string sql;
        std::string read_only;
        std::map<std::size_t, std::string> columns = {};
    };
    // read_only turns down the whole result, while columns flags single columns by index: wide and
    // notes have an empty read_only and one flagged column each. items holds only integers, so
    // latin1 loses nothing there, and reading items again in a subquery does not make it a second
    // source.
    const Case cases[] = {
        {"select * from users", "read-only: " + db + ".users is a view"},
        {"select * from " + db + ".users u", "read-only: " + db + ".users is a view"},
        {"select i.id, i.qty from items i join items j on j.id = i.id + 1",
         "read-only: the rows come from more than one table"},
        {"select i.id, i.qty from items i, items j where j.id = i.id",
         "read-only: the rows come from more than one table"},
        {"select id, qty from items where id = 1 union all select id, qty from items",
         "read-only: id is not a column of a table"},
        {"select * from items where id = 1 union all select * from items",
         "read-only: id is not a column of a table"},
        {"select * from wide",
         "",
         {{0, "connect with utf8mb4 to edit name: a latin1 connection cannot carry every "
              "utf8mb4 character"}}},
        {"select * from notes",
         "",
         {{1, "connect with utf8mb4 to edit body: a latin1 connection cannot carry every "
              "utf8mb4 character"}}},
        {"select * from items", ""},
        {"select * from items where id in (select id from items where qty > 1)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const db::Outcome fetched = read(*latin1, c.sql);
        ASSERT_TRUE(fetched.status);
        const db::EditTarget target = db::find_edit_target(*admin, fetched.rows());
        EXPECT_EQ(target.read_only, c.read_only);
        EXPECT_EQ(target.lossy, c.columns);
    }
}

TEST_F(EditSessions, AValueThatArrivedAsAQuestionMarkNamesNoRow) {
    must(*admin, "create table u (name varchar(10) charset utf8mb4 primary key, v int, "
                 "note varchar(10) charset utf8mb4)");
    // é has a latin1 byte and 中 has none, so the third note arrives as 'Café ?'.
    must(*admin, "insert into u values ('?', 1, 'a'), ('中', 2, 'b'), ('x', 3, 'Café 中')");
    auto latin1 = connect("latin1");
    const db::Outcome fetched = read(*latin1, "select * from u order by v");
    const db::EditTarget target = db::find_edit_target(*admin, fetched.rows());
    ASSERT_TRUE(target.editable()) << target.read_only;
    const std::string why =
        "connect with utf8mb4 to edit name: a latin1 connection cannot carry every utf8mb4 "
        "character";
    // Both of the first two rows arrive as '?': neither can be changed.
    EXPECT_EQ(db::why_not_editable(target, fetched.rows(), 0), why);
    // Column 1 is a plain int, yet it is refused, because the doubt lies in the key that has to
    // find the row.
    EXPECT_EQ(db::why_not_editable(target, fetched.rows(), 1, 1), why);
    // The third's key is whole; its note is not.
    EXPECT_EQ(db::why_not_editable(target, fetched.rows(), 2, 1), "");
    EXPECT_EQ(db::why_not_editable(target, fetched.rows(), 2, 2),
              "connect with utf8mb4 to edit note: a latin1 connection cannot carry every utf8mb4 "
              "character");
    // Deleted by its key alone, the note that arrived as '?' not compared.
    db::PendingEdits deletion;
    deletion.deleted.push_back(2);
    const db::Applied applied = apply(*latin1, fetched, deletion);
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(seen("select group_concat(v order by v) from u"), "1,2");
}

TEST_F(EditSessions, ATimestampNeverPicksARowOtherThanTheOneShown) {
    must(*admin, "create table ev (ts timestamp not null primary key, v int)");
    // Makes the server read the literals below as UTC. 00:30 is then 02:30 at +02:00, before the
    // change, and 01:30 is 02:30 at +01:00, after it.
    must(*admin, "set time_zone = '+00:00'");
    // Both are 02:30 in Berlin on the night clocks go back.
    must(*admin, "insert into ev values ('2023-10-29 00:30:00', 1), ('2023-10-29 01:30:00', 1)");
    auto user = connect("utf8mb4");
    const db::Outcome probe = user->execute("set time_zone = 'Europe/Berlin'");
    ASSERT_TRUE(probe.status) << "the server needs its time zone tables: " << probe.error();
    const db::Outcome berlin = read(*user, "select ts, v from ev order by ts");
    ASSERT_EQ(berlin.rows().cell(1, 0), berlin.rows().cell(2, 0));
    db::PendingEdits deletion;
    deletion.deleted.push_back(0);
    for (const db::PendingEdits& edits : {change(0, 1, std::string("10")), deletion}) {
        const db::Applied ambiguous = apply(*user, berlin, edits);
        EXPECT_FALSE(ambiguous.committed);
        EXPECT_EQ(ambiguous.message, "row 1 (ts = 2023-10-29 02:30:00) matches 2 rows on the "
                                     "server: nothing was applied");
    }
    // Read at +00:00, applied after the session moved to +01:00: the row read.
    must(*user, "set time_zone = '+00:00'");
    const db::Outcome utc = read(*user, "select ts, v from ev order by ts");
    // Under the new zone the text 00:30 would mean 23:30 UTC of the day before and match no row,
    // while 01:30 would mean the other row's 00:30.
    must(*user, "set time_zone = '+01:00'");
    const db::Applied applied = apply(*user, utc, change(0, 1, std::string("10")));
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(seen("select group_concat(v order by ts) from ev"), "10,1");
}

TEST_F(EditSessions, ACharacterSetChangedSinceTheReadDoesNotMoveTheEdit) {
    must(*admin, "create table k (name varchar(10) charset utf8mb4 collate utf8mb4_bin "
                 "primary key, v int)");
    // é is c3 a9 in UTF-8, and the same bytes read as latin1 are the two characters Ã©. A key sent
    // again under the later set names latin1 would pick the row with v = 2.
    must(*admin, "insert into k values ('é', 1), ('Ã©', 2)");
    auto user = connect("utf8mb4");
    const db::Outcome fetched = read(*user, "select name, v from k where name = 'é'");
    must(*user, "set names latin1");
    const db::Applied applied = apply(*user, fetched, change(0, 1, std::string("10")));
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(seen("select group_concat(name, v order by v) from k"), "Ã©2,é10");
}

TEST_F(EditSessions, SoundEditsInOtherSessionsAreApplied) {
    for (const char* sql : {
             "create table money (id int primary key, d decimal(6,3))",
             "insert into money values (1, 1.010)",
             "create table flags (id int primary key, b bit(5), note varchar(9))",
             "insert into flags values (1, 5, 'a'), (2, 3, 'b')",
             "create table codes (code varchar(10) charset latin1 primary key, v int)",
             "insert into codes values ('abc', 1)",
             "create table blanks (id int primary key, t varchar(9) not null)",
             "insert into blanks values (1, ''), (2, 'x')",
         })
        must(*admin, sql);
    struct Case {
        const char* what;
        const char* charset;
        const char* session; // on the user's session before the read
        const char* select;
        db::PendingEdits edits;
        const char* before; // on the apply's session, before its statements
        const char* check;
        const char* expected;
    };
    const auto deletion = [](std::size_t row) {
        db::PendingEdits edits;
        edits.deleted.push_back(row);
        return edits;
    };
    // An update to the same value changes no row, and lc_messages puts the server's texts in
    // German, so success may not hang on the changed count or on English words. \x1f sets all five
    // bits of b, which b + 0 shows as 31. Under EMPTY_STRING_IS_NULL a plain '' is read as NULL,
    // which equals nothing and which the not null column t refuses.
    const Case cases[] = {
        {"a value set to what it was, on a German-speaking server", "utf8mb4", nullptr,
         "select * from money", change(0, 1, std::string("1.010")), "set lc_messages = 'de_DE'",
         "select d from money", "1.010"},
        {"a BIT value changed", "utf8mb4", nullptr, "select * from flags order by id",
         change(0, 1, std::string("\x1f")), nullptr, "select group_concat(b + 0) from flags",
         "31,3"},
        {"a row with a BIT column deleted", "utf8mb4", nullptr, "select * from flags order by id",
         deletion(1), nullptr, "select group_concat(id) from flags", "1"},
        {"a latin1 text key over a gbk connection", "gbk", nullptr, "select * from codes",
         change(0, 1, std::string("2")), nullptr, "select v from codes", "2"},
        {"an empty text under EMPTY_STRING_IS_NULL", "utf8mb4",
         "set sql_mode = 'EMPTY_STRING_IS_NULL'", "select * from blanks order by id",
         change(1, 1, std::string()), nullptr,
         "select group_concat(id, ':', ifnull(t, 'NULL') order by id) from blanks", "1:,2:"},
        {"a row holding '' deleted under EMPTY_STRING_IS_NULL", "utf8mb4",
         "set sql_mode = 'EMPTY_STRING_IS_NULL'", "select * from blanks order by id", deletion(0),
         nullptr, "select group_concat(id) from blanks", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto user = connect(c.charset);
        if (c.session)
            must(*user, c.session);
        const db::Outcome fetched = read(*user, c.select);
        // before may be null, and a std::string must not be built from a null pointer.
        const db::Applied applied = apply(*user, fetched, c.edits, c.before ? c.before : "");
        EXPECT_TRUE(applied.committed) << applied.message;
        EXPECT_EQ(seen(c.check), c.expected);
    }
}

TEST_F(EditSessions, AWarningRollsBackWhateverTheUsersSessionRecords) {
    must(*admin, "create table small (id int primary key, s varchar(3), d decimal(6,2))");
    must(*admin, "insert into small values (1, 'a', 1.00)");
    auto user = connect("utf8mb4");
    // With sql_mode empty an unfitting value is cut or rounded with a warning or note instead of
    // an error, and the other two settings keep the session from recording even that; the apply
    // has to notice all the same.
    must(*user, "set session max_error_count = 0, sql_notes = 0, sql_mode = ''");
    const db::Outcome fetched = read(*user, "select * from small");
    // s has room for three characters of 'abcdef', and d for two decimals of 1.005.
    for (const auto& [column, value] :
         std::vector<std::pair<std::size_t, std::string>>{{1, "abcdef"}, {2, "1.005"}}) {
        SCOPED_TRACE(value);
        const db::Applied applied = apply(*user, fetched, change(0, column, value));
        EXPECT_FALSE(applied.committed);
        EXPECT_NE(applied.message.find("the server warned"), std::string::npos) << applied.message;
    }
    EXPECT_EQ(seen("select concat(s, ' ', d) from small"), "a 1.00");
}

TEST_F(EditSessions, AnAddedRowIsReadBackOnlyThroughItsOwnKey) {
    must(*admin, "create table tickets (code varchar(10) not null default 'NEW' primary key, "
                 "seq int auto_increment unique, title varchar(20))");
    must(*admin, "insert into tickets (code, title) values ('A', 'first')");
    auto user = connect("utf8mb4");
    const db::Outcome fetched = read(*user, "select code, seq, title from tickets");
    db::PendingEdits edits;
    // Only title is given. The auto-increment id belongs to seq, while the primary key code comes
    // from its default, so the insert id does not lead back to the row by its key.
    edits.added.push_back({{{2, std::string("second")}}});
    const db::Applied applied = apply(*user, fetched, edits);
    ASSERT_TRUE(applied.committed) << applied.message;
    ASSERT_EQ(applied.inserted.size(), 1u);
    EXPECT_FALSE(applied.inserted[0]) << "its key was neither given nor made by the insert";
}

TEST_F(EditSessions, ATemporaryTableHidingTheTableRefusesTheApply) {
    must(*admin, "create table items (id int primary key, qty int)");
    must(*admin, "insert into items values (1, 1)");
    auto user = connect("utf8mb4");
    const db::Outcome fetched = read(*user, "select * from items");
    // From here on items means the copy on the user's session, though fetched came from the real
    // table.
    must(*user, "create temporary table items as select * from items");
    const db::Applied refused = apply(*user, fetched, change(0, 1, std::string("5")));
    EXPECT_FALSE(refused.committed);
    EXPECT_EQ(refused.message.rfind("a temporary table " + scratch->name() + ".items hides", 0), 0u)
        << refused.message;
    must(*user, "drop temporary table items");
    const db::Applied applied = apply(*user, fetched, change(0, 1, std::string("5")));
    ASSERT_TRUE(applied.committed) << applied.message;
    EXPECT_EQ(seen("select qty from items"), "5");
}

// Every construct an apply builds, as the server here reads it.
TEST_F(EditSessions, TheServerAcceptsEveryConstructTheApplyUses) {
    must(*admin, "create table c (id int primary key, t varchar(9) charset latin1, b bit(5), "
                 "ts timestamp(3) null, f float)");
    must(*admin, "insert into c values (1, 'Ab ', 5, '2024-01-02 03:04:05.678', 0.1)");
    auto gbk = connect("gbk");
    // Each count has to be 1 and come without a warning, since a warning rolls an apply back. The
    // empty literal matches no row, so 'or 1' supplies the count and the line tests just that the
    // server can parse it. f is compared as text because the stored float 0.1 is not equal to the
    // decimal 0.1.
    const std::vector<std::string> constructs = {
        "select count(*) from c where " + db::bytes_equal("t", "gbk", "Ab "),
        "select count(*) from c where t = " + db::hex_text_literal("Ab ", "gbk"),
        "select count(*) from c where t = " + db::hex_text_literal("", "gbk") + " or 1",
        "select count(*) from c where b = " + db::bit_literal("\x05"),
        "select count(*) from c where " + db::text_of("ts") + " = '2024-01-02 03:04:05.678'",
        "select count(*) from c where " + db::text_of("f") + " = '0.1'",
    };
    for (const std::string& sql : constructs) {
        SCOPED_TRACE(sql);
        const db::Outcome o = read(*gbk, sql);
        ASSERT_TRUE(o.status);
        EXPECT_EQ(o.rows().cell(1, 0), "1");
        EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
    }
    // EMPTY_STRING_IS_NULL is dropped from the given mode, while the rest of it and the time zone
    // are kept.
    must(*gbk, db::apply_session_setup("STRICT_ALL_TABLES,EMPTY_STRING_IS_NULL", "+01:00"));
    const db::Outcome set = read(*gbk, "select @@sql_mode, @@time_zone, @@sql_notes");
    EXPECT_EQ(set.rows().cell(1, 0), "STRICT_ALL_TABLES");
    EXPECT_EQ(set.rows().cell(1, 1), "+01:00");
    // Has to come after the constructs, which would otherwise read this empty table.
    must(*gbk, "create temporary table c (id int)");
    const db::Outcome shown = read(*gbk, db::show_create_table("c"));
    EXPECT_TRUE(db::creates_temporary(shown.rows().cell(1, 1)));
}

} // namespace
