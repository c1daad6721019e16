/*
 * Runs SQL through db::User against a real server and checks the Outcome that comes back: its
 * status, its result sets and the column descriptions. The fixture gives each of its tests a new
 * scratch database with an empty table t and one open connection; what was committed is read back
 * through a second connection. Further tests set a spill threshold and a folder to see when
 * results go to disk and whether they read back unchanged. The last ones need no fixture: they
 * list databases through the static find_dbs, over different hosts and with an account that signs
 * in through a plugin.
 */
#include "tests/db/spill_support.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

using namespace sqlpane;
using sqlpane::test::ScratchDatabase;

namespace {

class UserTest : public ::testing::Test {
  protected:
    // The order matters: the server is required before anything talks to it, and the scratch
    // database must exist before a connection can be opened on it by name. The ASSERT ends the
    // setup when t cannot be made, so no test body runs without the table.
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<ScratchDatabase>("user");
        user = test::connect(scratch->name());
        ASSERT_TRUE(user->execute("create table t (id int primary key, name varchar(20))").status);
    }
    // What a second connection sees, as text.
    std::string seen_elsewhere(const std::string& sql) {
        // A new connection shares no transaction with the fixture's, so it sees only what has been
        // committed.
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        EXPECT_TRUE(outcome.status);
        // This refers into the outcome, which therefore has to stay alive while the rows are read.
        const db::Rows& rows = outcome.rows();
        std::string text;
        // Row 0 holds the column names and is skipped. Values are joined by ',' and each row ends
        // with ';', so one row of 1 and b gives "1,b;".
        for (std::size_t r = 1; r < rows.row_count(); ++r)
            for (std::size_t c = 0; c < rows.column_count(); ++c)
                text += std::string(rows.cell(r, c)) + (c + 1 < rows.column_count() ? "," : ";");
        return text;
    }
    // Members are destroyed in reverse order, so the connection goes before the scratch database
    // it was opened on.
    std::unique_ptr<ScratchDatabase> scratch;
    std::unique_ptr<db::User> user;
};

} // namespace

TEST_F(UserTest, SelectGivesNamesThenRowsInArrivalOrder) {
    ASSERT_TRUE(user->execute("insert into t values (2,'b'),(1,'a'),(3,null)").status);
    db::Outcome outcome = user->execute("select id, name as label from t order by id desc");
    ASSERT_TRUE(outcome.status);
    const db::Rows& rows = outcome.rows();
    // Three data rows and the row of names. The ids come back as 3, 2, 1, so the null name is in
    // row 1 and 'a' in row 3.
    ASSERT_EQ(rows.row_count(), 4u);
    EXPECT_TRUE(rows.has_header());
    EXPECT_EQ(rows.cell(0, 0), "id");
    EXPECT_EQ(rows.cell(0, 1), "label");
    EXPECT_EQ(rows.cell(1, 0), "3");
    EXPECT_TRUE(rows.is_null(1, 1));
    EXPECT_EQ(rows.cell(3, 1), "a");
}

TEST_F(UserTest, SelectOfNoRowsGivesOnlyTheNames) {
    db::Outcome outcome = user->execute("select * from t where id < 0");
    ASSERT_TRUE(outcome.status);
    ASSERT_EQ(outcome.rows().row_count(), 1u);
    EXPECT_EQ(outcome.rows().cell(0, 1), "name");
}

TEST_F(UserTest, StatementsWithoutResultGiveEmptyRowsAndAreCommittedAtOnce) {
    for (const char* sql : {"insert into t values (1,'a')", "update t set name='b' where id=1",
                            "create table u (x int)", "set @v = 5"}) {
        db::Outcome outcome = user->execute(sql);
        ASSERT_TRUE(outcome.status) << sql;
        // A statement without a result set still allows rows() to be called; it gives an empty
        // Rows, without even a row of names.
        EXPECT_TRUE(outcome.rows().empty()) << sql;
    }
    EXPECT_EQ(seen_elsewhere("select * from t"), "1,b;");
}

// The server commits by itself in autocommit mode; with autocommit off, or a
// transaction opened, the statement is still committed when it succeeds.
TEST_F(UserTest, EveryStatementIsCommittedWhateverTheSessionsMode) {
    ASSERT_TRUE(user->execute("set autocommit = 0").status);
    // With autocommit off the server would keep this insert in an open transaction, hidden from
    // the second connection, unless a commit follows it.
    ASSERT_TRUE(user->execute("insert into t values (8,'off')").status);
    EXPECT_EQ(seen_elsewhere("select * from t"), "8,off;");
    ASSERT_TRUE(user->execute("set autocommit = 1").status);
    ASSERT_TRUE(user->execute("begin").status);
    ASSERT_TRUE(user->execute("update t set name = 'begun' where id = 8").status);
    EXPECT_EQ(seen_elsewhere("select * from t"), "8,begun;");
}

// The insert was committed as soon as it succeeded, which ended the transaction, so the rollback
// finds nothing left to undo.
TEST_F(UserTest, RollbackAfterInsertUndoesNothing) {
    ASSERT_TRUE(user->execute("start transaction").status);
    ASSERT_TRUE(user->execute("insert into t values (7,'kept')").status);
    ASSERT_TRUE(user->execute("rollback").status);
    EXPECT_EQ(seen_elsewhere("select * from t"), "7,kept;");
}

TEST_F(UserTest, ConnectionStateCarriesOverBetweenStatements) {
    test::ScratchDatabase other("other");
    ASSERT_TRUE(user->execute("create table " + other.name() + ".o (v int)").status);
    ASSERT_TRUE(user->execute("use " + other.name()).status);
    // The bare name o resolves only if the "use" before it still holds. The default database and
    // @mark belong to one server session, so this fails if statements were run on different
    // connections.
    ASSERT_TRUE(user->execute("insert into o values (42)").status);
    ASSERT_TRUE(user->execute("set @mark = 'here'").status);
    db::Outcome outcome = user->execute("select v, @mark, database() from o");
    ASSERT_TRUE(outcome.status);
    EXPECT_EQ(outcome.rows().cell(1, 0), "42");
    EXPECT_EQ(outcome.rows().cell(1, 1), "here");
    EXPECT_EQ(outcome.rows().cell(1, 2), other.name());
}

TEST_F(UserTest, EveryResultSetIsKeptInOrderAndAFailureKeepsThoseBeforeIt) {
    ASSERT_TRUE(user->execute("insert into t values (1,'a'),(2,'b')").status);
    // Each procedure is sent whole, with the ';' of its body, as a single statement; execute is
    // not expected to split it.
    for (const char* sql :
         {"create procedure two() begin select id from t order by id; select 'second' as s; end",
          "create procedure none_then_empty() begin update t set name = name; "
          "select * from t where id < 0; end",
          "create procedure then_fails() begin select 'first'; select * from no_such; end"})
        ASSERT_TRUE(user->execute(sql).status) << sql;
    struct Case {
        const char* sql;
        bool succeeds;
        // Each result set kept: its column names and values, row by row.
        std::vector<std::string> results;
    };
    // An unnamed literal column takes its text as its name, hence "first;first;": name, then
    // value. In none_then_empty the update adds no result set, while the select without rows still
    // adds its names.
    const Case cases[] = {
        {"call two()", true, {"id;1;2;", "s;second;"}},
        {"call none_then_empty()", true, {"id,name;"}},
        {"call then_fails()", false, {"first;first;"}},
        {"select name from t where id = 2", true, {"name;b;"}},
        {"update t set name = 'c' where id = 9", true, {}},
    };
    // Unlike seen_elsewhere this starts at row 0, so the column names are part of the text.
    const auto text = [](const db::Rows& rows) {
        std::string out;
        for (std::size_t r = 0; r < rows.row_count(); ++r)
            for (std::size_t c = 0; c < rows.column_count(); ++c)
                out += std::string(rows.cell(r, c)) + (c + 1 < rows.column_count() ? "," : ";");
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Collects each result set as the callback hands it over, to be compared with what the
        // outcome keeps.
        std::vector<std::shared_ptr<const db::Rows>> arrived;
        db::Outcome outcome =
            user->execute(c.sql, nullptr, nullptr, [&](std::shared_ptr<const db::Rows> rows) {
                arrived.push_back(std::move(rows));
            });
        // The error text is asked for only when the statement failed.
        ASSERT_EQ(outcome.status, c.succeeds) << (outcome.status ? "" : outcome.error());
        std::vector<std::string> kept;
        for (const auto& rows : outcome.results)
            kept.push_back(text(*rows));
        EXPECT_EQ(kept, c.results);
        // Each kept result is one that was handed over as it began; a
        // failing one was handed over too.
        ASSERT_GE(arrived.size(), outcome.results.size());
        // Compares pointers, not contents: the outcome keeps the very objects that were handed
        // over, in the same order.
        for (std::size_t i = 0; i < outcome.results.size(); ++i)
            EXPECT_EQ(arrived[i], outcome.results[i]);
        if (c.succeeds) {
            // rows() stands for the first result set, or for an empty one when there was none.
            EXPECT_EQ(text(outcome.rows()), c.results.empty() ? "" : c.results.front());
        }
        // The connection must be usable again after several result sets and after a failure
        // halfway. Results left unread on it would make the next statement fail.
        db::Outcome next = user->execute("select 1");
        ASSERT_TRUE(next.status) << next.error();
    }
}

TEST_F(UserTest, ResultsOfOneRunShareTheSpillThreshold) {
    test::TempFolder folder;
    // Each of the two results holds about 300 kB: the first fits under the
    // threshold alone, the second would only with the first gone.
    user->set_spill({512 * 1024, folder.path.string()});
    // seq_1_to_3000 is a table of MariaDB's Sequence engine that yields the numbers 1 to 3000, so
    // nothing has to be inserted first.
    ASSERT_TRUE(user->execute("create procedure halves() begin "
                              "select seq, repeat('a', 100) from seq_1_to_3000; "
                              "select seq, repeat('b', 100) from seq_1_to_3000; end")
                    .status);
    db::Outcome outcome = user->execute("call halves()");
    ASSERT_TRUE(outcome.status) << outcome.error();
    ASSERT_EQ(outcome.results.size(), 2u);
    EXPECT_EQ(outcome.results[0]->spilled_bytes(), 0u);
    EXPECT_GT(outcome.results[1]->spilled_bytes(), 0u);
    // Row 0 is the header, so 3000 is the last data row; a spilled result is read through the same
    // cell() as one in memory.
    EXPECT_EQ(outcome.results[1]->cell(3000, 1), std::string(100, 'b'));
    // The same query as the second half, now in a run of its own, stays in memory: what earlier
    // runs held does not count against the threshold.
    db::Outcome alone = user->execute("select seq, repeat('b', 100) from seq_1_to_3000");
    ASSERT_TRUE(alone.status) << alone.error();
    EXPECT_EQ(alone.rows().spilled_bytes(), 0u);
}

// About 25 MB past a 1 MiB threshold: chunks of up to 16 MiB in the spill
// file, each made ready by another thread while the fetch writes into it.
// Every row reads back as the server sent it.
TEST_F(UserTest, ASpilledResultOfLargeChunksReadsBackWhole) {
    test::TempFolder folder;
    user->set_spill({1u << 20, folder.path.string()});
    db::Outcome outcome = user->execute(
        "select seq, repeat(char(65 + seq % 26), 200 + seq % 50) from seq_1_to_100000");
    ASSERT_TRUE(outcome.status) << outcome.error();
    const db::Rows& rows = outcome.rows();
    ASSERT_EQ(rows.data_row_count(), 100000u);
    // The texts average 224.5 bytes, so 100000 rows hold about 22.5 MB before the numbers are
    // added. Less the 1 MiB that may stay in memory, this still exceeds 20 MiB.
    EXPECT_GT(rows.spilled_bytes(), 20u << 20);
    // The sequence arrives in ascending order after the header, so the row index equals seq. Row
    // 100000, for example, must hold 200 times 'E', since 100000 % 26 is 4 and 100000 % 50 is 0.
    for (std::size_t seq = 1; seq <= 100000; ++seq) {
        const std::string expected(200 + seq % 50, static_cast<char>('A' + seq % 26));
        if (rows.cell(seq, 0) != std::to_string(seq) || rows.cell(seq, 1) != expected) {
            ADD_FAILURE() << "row " << seq << " reads back as " << rows.cell(seq, 0);
            // One wrong row is enough; going on could report up to 100000 failures.
            break;
        }
    }
}

TEST_F(UserTest, ColumnsDescribeCharsetAndWhatWasSeen) {
    // C++ turns the double backslash into one, and the server reads \n as a line break. The second
    // name is thus 'a', the break and ten more characters: the 12 bytes expected below.
    ASSERT_TRUE(user->execute("insert into t values (1,'short'),(2,'a\\nlonger one')").status);
    db::Outcome outcome = user->execute("select id, name, cast(name as binary) from t");
    ASSERT_TRUE(outcome.status);
    const auto& columns = outcome.rows().columns();
    // The server marks numeric columns with the binary character set too, so is_binary() cannot go
    // by the character set alone.
    EXPECT_FALSE(columns[0].is_binary());
    EXPECT_FALSE(columns[1].is_binary());
    EXPECT_TRUE(columns[2].is_binary());
    EXPECT_EQ(columns[1].max_bytes, 12u);
    EXPECT_TRUE(columns[1].has_line_break);
    EXPECT_FALSE(columns[0].has_line_break);
}

TEST(FindDbs, ListsDatabaseNamesWithoutAHeader) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("find");
    test::Login login;
    db::Outcome outcome = db::User::find_dbs(login);
    ASSERT_TRUE(outcome.status);
    const db::Rows& rows = outcome.rows();
    EXPECT_FALSE(rows.has_header());
    bool found = false, schema = false;
    // There is no row of names here, so the data starts at row 0, unlike in the results of
    // execute.
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        found |= rows.cell(r, 0) == scratch.name();
        schema |= rows.cell(r, 0) == "information_schema";
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(schema);
}

TEST(FindDbs, WorksOverTcpToo) {
    REQUIRE_SERVER();
    test::Login login;
    // On Unix the client library takes "localhost" to mean the local socket; the numeric address
    // makes it use TCP.
    login.host = "127.0.0.1";
    db::Outcome outcome = db::User::find_dbs(login);
    ASSERT_TRUE(outcome.status) << outcome.error();
}

// An account that signs in through one of the client library's plugins
// connects: on Windows the plugins ship beside the program, and are found
// there.
TEST(Authentication, AnAccountSigningInWithEd25519Connects) {
    REQUIRE_SERVER();
    auto root = test::connect();
    db::Outcome installed =
        root->execute("select 1 from information_schema.plugins where plugin_name = 'ed25519' "
                      "and plugin_status = 'ACTIVE'");
    ASSERT_TRUE(installed.status);
    // The plugin is installed only when it is not active yet, since installing it twice is an
    // error. A server that cannot load it skips the test instead of failing it.
    if (installed.rows().data_row_count() == 0) {
        db::Outcome install = root->execute("install soname 'auth_ed25519'");
        if (!install.status)
            GTEST_SKIP() << "the server has no ed25519 plugin: " << install.error();
    }
    test::Login login;
    login.user = "sqlpane_ed25519";
    login.password = "ed-25519-pass";
    // The server picks an account by user and by the host the client comes from, so the account is
    // made for both names before the first sign-in. "create or replace" lets the test run again on
    // a server that still has them.
    for (const char* host : {"localhost", "127.0.0.1"})
        test::admin(std::string("create or replace user sqlpane_ed25519@'") + host +
                    "' identified via ed25519 using password('" + login.password + "')");
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        login.host = host;
        db::Outcome outcome = db::User::find_dbs(login);
        EXPECT_TRUE(outcome.status) << outcome.error();
    }
}
