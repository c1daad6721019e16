// Bad input of every kind gets a clear failure with the library's text, and
// whatever was usable before stays usable.
#include "tests/support/server.h"

#include <gtest/gtest.h>

using namespace sqlpane;

namespace {

// Feeds bad logins, bad statements, odd names and awkward bytes to a live server and checks both
// the failure and what still works afterwards. The rows of connect_cases() serve two tests,
// because the same bad login shows up in two ways: test::connect throws db::ConnectError, while
// the lookups return a db::Outcome whose status is false. The statement test goes on using one
// connection after each failure, and the last tests check that values arrive whole.
struct ConnectCase {
    const char* what;
    test::Login login;
    std::string database;
    const char* expected; // part of the library's text
};

std::vector<ConnectCase> connect_cases() {
    const test::Login base = test::distinctive_login();
    test::Login nowhere = base, wrong_password = base, bad_charset = base;
    nowhere.host = "127.0.0.2"; // loopback, but the server listens on 127.0.0.1 only
    wrong_password.password = "Kv5-another-Unmistakable-Secret-Jp2";
    bad_charset.charset = "no_such_charset";
    return {
        {"no server at the host", nowhere, "", "Can't connect"},
        {"wrong password", wrong_password, "", "Access denied"},
        {"unknown character set", bad_charset, "", "no_such_charset"},
        {"database that does not exist", base, "no_such_database_here", "Unknown database"},
        {"the drop-down caption as a name", base, "select db", "Unknown database"},
    };
}

} // namespace

TEST(BadConnect, ConstructorThrowsWithTheLibraryTextAndNoPassword) {
    REQUIRE_SERVER();
    for (const ConnectCase& c : connect_cases()) {
        SCOPED_TRACE(c.what);
        try {
            test::connect(c.database, c.login);
            // Non-fatal, so the remaining cases still run; an exception of another type would
            // leave the loop and end the test.
            ADD_FAILURE() << "a User came into being";
        } catch (const db::ConnectError& e) {
            std::string text = e.what();
            EXPECT_NE(text.find(c.expected), std::string::npos) << text;
            // The search only means something for a non-empty password that no message would hold
            // by chance: an empty one is found at position 0 and fails the check.
            EXPECT_EQ(text.find(c.login.password), std::string::npos) << text;
        }
    }
}

TEST(BadConnect, LookupsReportFailureAsOutcome) {
    REQUIRE_SERVER();
    for (const ConnectCase& c : connect_cases()) {
        if (!c.database.empty())
            continue; // lookups open no default database
        SCOPED_TRACE(c.what);
        const test::Login& l = c.login;
        db::Outcome found = db::User::find_dbs(l);
        ASSERT_FALSE(found.status);
        EXPECT_NE(found.error().find(c.expected), std::string::npos) << found.error();
        db::Outcome created = db::User::create_new(l, test::unique_name("never"));
        ASSERT_FALSE(created.status);
        EXPECT_NE(created.error().find(c.expected), std::string::npos) << created.error();
    }
}

TEST(BadStatement, FailsWithTheServerTextAndTheUserStaysUsable) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("stmt");
    auto user = test::connect(scratch.name());
    struct Case {
        const char* sql;
        const char* expected;
    };
    for (Case c : {Case{"", "Query was empty"}, Case{"selec 1", "You have an error in your SQL"},
                   Case{"select 1; select 2", "You have an error in your SQL"},
                   Case{"select * from missing_table", "doesn't exist"},
                   Case{"insert into missing_table values (1)", "doesn't exist"}}) {
        SCOPED_TRACE(c.sql);
        db::Outcome bad = user->execute(c.sql);
        ASSERT_FALSE(bad.status);
        EXPECT_NE(bad.error().find(c.expected), std::string::npos) << bad.error();
        // Giving rfind the start position 0 lets it match only at the front, so this is a prefix
        // check.
        EXPECT_EQ(bad.error().rfind("ERROR ", 0), 0u) << bad.error();
        db::Outcome good = user->execute("select 1");
        ASSERT_TRUE(good.status) << good.error();
        // Data rows are numbered from 1 and columns from 0.
        EXPECT_EQ(good.rows().cell(1, 0), "1");
    }
    db::Outcome trailing = user->execute("select 2;");
    ASSERT_TRUE(trailing.status) << trailing.error();
    EXPECT_EQ(trailing.rows().cell(1, 0), "2");
}

TEST(CreateNew, NameIsOneQuotedIdentifierWhateverItHolds) {
    REQUIRE_SERVER();
    // Undoubled, the backquote would end the quoted identifier, and the rest of the name would be
    // read as SQL that drops mysql.
    const std::string name = test::unique_name("we`ird'; drop database mysql; x");
    const test::Login l;
    db::Outcome created = db::User::create_new(l, name);
    ASSERT_TRUE(created.status) << created.error();
    EXPECT_TRUE(created.rows().empty());

    db::Outcome found = db::User::find_dbs(l);
    ASSERT_TRUE(found.status);
    int exact = 0, mysql = 0;
    for (std::size_t r = 0; r < found.rows().row_count(); ++r) {
        exact += found.rows().cell(r, 0) == name;
        mysql += found.rows().cell(r, 0) == "mysql";
    }
    // One exact match shows the name was stored whole, and one mysql shows that the drop inside
    // the name was not run.
    EXPECT_EQ(exact, 1);
    EXPECT_EQ(mysql, 1);

    db::Outcome again = db::User::create_new(l, name);
    ASSERT_FALSE(again.status);
    EXPECT_NE(again.error().find("database exists"), std::string::npos) << again.error();
    test::admin("drop database " + db::quote_identifier(name));
}

TEST(LostConnection, EachExecuteFailsUntilANewUserIsMade) {
    REQUIRE_SERVER();
    auto user = test::connect();
    test::admin("kill " + std::to_string(user->connection_id()));
    // The second round shows that execute does not reconnect by itself after the first failure;
    // matching just the start of the number lets the two rounds report different client errors.
    for (int i = 0; i < 2; ++i) {
        db::Outcome outcome = user->execute("select 1");
        ASSERT_FALSE(outcome.status);
        EXPECT_NE(outcome.error().find("ERROR 20"), std::string::npos) << outcome.error();
    }
    auto fresh = test::connect();
    EXPECT_TRUE(fresh->execute("select 1").status);
}

TEST(Values, ComeBackByteForByte) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("bytes");
    auto user = test::connect(scratch.name());
    ASSERT_TRUE(
        user->execute("create table v (id int, b longblob, t text charset utf8mb4)").status);
    // The C++ text holds a backslash and a 0, which the server's string syntax turns into a NUL
    // byte, so this text and x'610062' are the same three bytes.
    ASSERT_TRUE(user->execute("insert into v values (1, x'610062', 'a\\0b'), "
                              "(2, x'fffe80c3', 'snow \xe2\x98\x83 face \xf0\x9f\x98\x80')")
                    .status);
    db::Outcome outcome = user->execute("select b, t from v order by id");
    ASSERT_TRUE(outcome.status) << outcome.error();
    const db::Rows& rows = outcome.rows();
    // Without the length of 3 the view would stop at the NUL and hold just a.
    EXPECT_EQ(rows.cell(1, 0), std::string_view("a\0b", 3));
    EXPECT_EQ(rows.cell(1, 1), std::string_view("a\0b", 3));
    EXPECT_EQ(rows.cell(2, 0), "\xff\xfe\x80\xc3");
    EXPECT_EQ(rows.cell(2, 1), "snow \xe2\x98\x83 face \xf0\x9f\x98\x80");
}

TEST(Values, SixteenMegabyteValue) {
    REQUIRE_SERVER();
    auto user = test::connect();
    // The value is 16777216 bytes, one more than a single protocol packet can carry (16777215), so
    // the row arrives in pieces; 'after' shows that the next column is still found.
    db::Outcome outcome = user->execute("select repeat('x', 16 * 1024 * 1024) as big, 'after'");
    ASSERT_TRUE(outcome.status) << outcome.error();
    EXPECT_EQ(outcome.rows().cell_bytes(1, 0), 16u * 1024 * 1024);
    EXPECT_EQ(outcome.rows().cell(1, 1), "after");
    EXPECT_EQ(outcome.rows().columns()[0].max_bytes, 16u * 1024 * 1024);
}
