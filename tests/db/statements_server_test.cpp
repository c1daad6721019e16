// The splitter read against the server itself: every statement it yields
// from awkward scripts is one the server runs as one statement, in the
// session's sql_mode as the statements before it left it, and what the
// script does is what the command-line client's reading of it does.
#include "db/statements.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

using namespace sqlpane;

namespace {

struct Script {
    const char* what;
    std::string text;
    const char* check; // a query whose one value tells what the script did
    const char* expected;
};

// Runs `script` one statement at a time, each read in the mode the server
// reports after the one before; fails the test on any statement the server
// refuses. Returns the statements as read.
std::vector<db::Statement> run_script(db::User& user, std::string_view script) {
    std::vector<db::Statement> read;
    db::StatementReader reader(script);
    while (std::optional<db::Statement> s = reader.next(user.mode())) {
        read.push_back(*s);
        const db::Outcome outcome = user.execute(s->text(script));
        EXPECT_TRUE(outcome.status)
            << "statement " << read.size() << ": " << s->text(script) << "\n"
            << (outcome.status ? "" : outcome.error());
    }
    return read;
}

// The statements cover the text in order, and what lies between them is
// blanks, comments, delimiters and DELIMITER lines only.
void expect_whole(std::string_view script, const std::vector<db::Statement>& read) {
    std::size_t at = 0;
    for (const db::Statement& s : read) {
        ASSERT_LE(at, s.begin);
        ASSERT_LE(s.begin, s.end);
        ASSERT_LE(s.end, s.stop);
        at = s.stop;
    }
    ASSERT_LE(at, script.size());
    std::string rejoined;
    at = 0;
    for (const db::Statement& s : read) {
        rejoined += script.substr(at, s.begin - at);
        rejoined += s.text(script);
        at = s.end;
    }
    rejoined += script.substr(at);
    EXPECT_EQ(rejoined, script);
}

} // namespace

TEST(StatementsOnTheServer, EachPieceIsOneStatementThatDoesWhatTheScriptSays) {
    REQUIRE_SERVER();
    const Script scripts[] = {
        {"/*M! */ is code: the WHERE inside it holds", "DELETE FROM t /*M! WHERE id = 1 */;",
         "select group_concat(id order by id) from t", "2,3"},
        {"a statement made only of /*M!NNNNNN */",
         "/*M!100000 INSERT INTO t VALUES (4,'d') */;\nselect 1;",
         "select group_concat(id order by id) from t", "1,2,3,4"},
        {"/*M! */ in an update", "UPDATE t SET v='x' /*M! WHERE id = 2 */;",
         "select group_concat(v order by id) from t", "a,x,c"},
        {"/*! */ with a string holding */ and ;",
         "select 1 /*!, '*/;' */; insert into t values (5, 'e');",
         "select group_concat(id order by id) from t", "1,2,3,5"},
        {"NO_BACKSLASH_ESCAPES set by the script: 'C:\\' is whole",
         "set sql_mode = 'NO_BACKSLASH_ESCAPES';\nselect 'C:\\' as dir;\n"
         "select 'x; delete from t; y' as note;",
         "select count(*) from t", "3"},
        {"and set back by it",
         "set sql_mode = 'NO_BACKSLASH_ESCAPES'; select 'C:\\';\nset sql_mode = '';\n"
         "select 'it\\'s; here'; insert into t values (6, 'f');",
         "select group_concat(id order by id) from t", "1,2,3,6"},
        {"ANSI_QUOTES: \"…\" is a name, with no escape inside",
         "set sql_mode = 'ANSI_QUOTES';\ncreate table \"x\\\" (a int);\n"
         "insert into \"x\\\" values (1);",
         "select count(*) from \"x\\\"", "1"},
        {"-- before a tab or a control character is a comment",
         "select 1 --\tnote; delete from t\n;\nselect 2 --\x01note; delete from t\n;",
         "select count(*) from t", "3"},
        {"--1 is no comment", "select 3--1;", "select count(*) from t", "3"},
        {"quotes, comments and escapes",
         "select 'a;b', 'it''s;'; select \"x;y\" as `c;d`;\nselect 'a\\';b', \"c\\\";d\";\n"
         "select 1 as `a\\`; select 1 -- not; here\n, 2 # nor; here\n/* nor; here */;\n"
         "/*!40101 set names utf8mb4 */;",
         "select count(*) from t", "3"},
        {"DELIMITER for a procedure, and back",
         "DELIMITER //\ncreate procedure p()\nbegin\n  delete from t where id = 1;\n"
         "  select 2;\nend //\nDELIMITER ;\ncall p();",
         "select group_concat(id order by id) from t", "2,3"},
        {"a delimiter of several characters, in any case",
         "delimiter $$\ncreate function f() returns int\nbegin\n  return 7;\nend$$\n"
         "delimiter ;\ninsert into t select f(), 'g';",
         "select group_concat(id order by id) from t", "1,2,3,7"},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        test::ScratchDatabase scratch("split");
        test::admin("create table " + scratch.name() +
                    ".t (id int primary key, v varchar(8)) "
                    "select 1 as id, 'a' as v union all select 2, 'b' union all select 3, 'c'");
        auto user = test::connect(scratch.name());
        const std::vector<db::Statement> read = run_script(*user, script.text);
        EXPECT_FALSE(read.empty());
        expect_whole(script.text, read);
        const db::Outcome checked = user->execute(script.check);
        ASSERT_TRUE(checked.status) << checked.error();
        ASSERT_EQ(checked.rows().row_count(), 2u);
        EXPECT_EQ(checked.rows().cell(1, 0), script.expected);
    }
}

TEST(StatementsOnTheServer, TheConnectionKnowsItsModeAndDatabase) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("mode");
    auto user = test::connect(scratch.name());
    EXPECT_EQ(user->database(), scratch.name());
    EXPECT_TRUE(user->mode().backslash_escapes);
    struct Step {
        const char* sql;
        bool backslash_escapes, ansi_quotes;
    };
    const Step steps[] = {
        {"set sql_mode = 'NO_BACKSLASH_ESCAPES'", false, false},
        {"select 1", false, false},
        {"set @@session.sql_mode = 'ANSI'", true, true},
        // Changes the user's own tracking cannot hide: the server is asked.
        {"set session_track_system_variables = ''", true, true},
        {"set sql_mode = concat('NO_BACKSLASH', '_ESCAPES')", false, false},
        {"set session_track_system_variables = default", false, false},
        {"prepare s from 'set sql_mode = ''ANSI_QUOTES'''", false, false},
        {"execute s", true, true},
        {"set statement sql_mode = '' for select 1", true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sql);
        ASSERT_TRUE(user->execute(step.sql).status);
        EXPECT_EQ(user->mode(), (db::SqlMode{step.backslash_escapes, step.ansi_quotes}));
    }
    ASSERT_TRUE(user->execute("use mysql").status);
    EXPECT_EQ(user->database(), "mysql");
}
