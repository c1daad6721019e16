// Splitting scripts into statements as the command-line client does.
#include "db/statements.h"

#include <gtest/gtest.h>

#include <chrono>

using sqlpane::db::split_statements;
using sqlpane::db::Statement;

namespace {

// One expected or found statement: its text, and the line its first character stands on, counted
// from 0. The defaulted operator== lets whole vectors of pieces be compared in one EXPECT_EQ.
struct Piece {
    std::string text;
    std::size_t line;
    bool operator==(const Piece&) const = default;
};

// A Statement gives its text only when handed the script it was cut from, so each text is copied
// into a string of its own here and no longer needs the script. No mode is passed, so this splits
// under the default SqlMode.
std::vector<Piece> pieces(std::string_view script) {
    std::vector<Piece> out;
    for (const Statement& s : split_statements(script))
        out.push_back({std::string(s.text(script)), s.line});
    return out;
}

// GoogleTest finds this through the argument's namespace and prints a readable piece when a
// comparison fails. Line breaks inside the text are written as they are.
std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << "{\"" << p.text << "\", " << p.line << "}";
}

} // namespace

TEST(Statements, SplitLikeTheCommandLineClient) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"plain", "select 1; select 2;", {{"select 1", 0}, {"select 2", 0}}},
        {"no final delimiter", "select 1;\nselect 2", {{"select 1", 0}, {"select 2", 1}}},
        {"blanks and comments alone are no statement",
         "select 1;\n\n  -- only a note\n# another\n/* and a block */ ;\n;select 2",
         {{"select 1", 0}, {"select 2", 5}}},
        {"in single quotes",
         "select 'a;b', 'it''s;'; select 3",
         {{"select 'a;b', 'it''s;'", 0}, {"select 3", 0}}},
        {"in double quotes and backquotes",
         "select \"x;y\" as `c;d`;select 4",
         {{"select \"x;y\" as `c;d`", 0}, {"select 4", 0}}},
        {"backslash escapes in strings",
         "select 'a\\';b', \"c\\\";d\"; select 5",
         {{"select 'a\\';b', \"c\\\";d\"", 0}, {"select 5", 0}}},
        {"no escape in backquotes",
         "select 1 as `a\\`; select 6",
         {{"select 1 as `a\\`", 0}, {"select 6", 0}}},
        {"in comments",
         "select 1 -- not; here\n, 2 # nor; here\n/* nor; here */; select 7",
         {{"select 1 -- not; here\n, 2", 0}, {"select 7", 2}}},
        {"-- needs a blank after it",
         "select 3--1; select 8",
         {{"select 3--1", 0}, {"select 8", 0}}},
        {"-- with any blank or control character after it",
         "select 1 --\tno; here\n, 2 --\x01nor; here\n, 3 --;\nselect 4",
         {{"select 1 --\tno; here\n, 2 --\x01nor; here\n, 3 --", 0}, {"select 4", 3}}},
        {"-- at the very end", "select 1 --", {{"select 1", 0}}},
        {"executable comments are code",
         "/*!40101 set names utf8mb4 */;",
         {{"/*!40101 set names utf8mb4 */", 0}}},
        {"MariaDB's executable comments are code",
         "DELETE FROM t /*M! WHERE id = 1 */;\n/*M!100000 INSERT INTO t VALUES (4,'d') */;",
         {{"DELETE FROM t /*M! WHERE id = 1 */", 0},
          {"/*M!100000 INSERT INTO t VALUES (4,'d') */", 1}}},
        {"quotes inside an executable comment",
         "select 1 /*!, '*/;' */; select 2",
         {{"select 1 /*!, '*/;' */", 0}, {"select 2", 0}}},
        {"/*M without ! is a comment", "/*M 1; */ select 3;", {{"select 3", 0}}},
        {"windows line ends",
         "select 1;\r\nselect\r\n 2;\r\n",
         {{"select 1", 0}, {"select\r\n 2", 1}}},
        {"a line break inside a string counts",
         "select 'a\nb';\nselect 9",
         {{"select 'a\nb'", 0}, {"select 9", 2}}},
        {"DELIMITER for a procedure",
         "DELIMITER //\ncreate procedure p()\nbegin\n  select 1;\n  select 2;\nend //\n"
         "DELIMITER ;\ncall p();",
         {{"create procedure p()\nbegin\n  select 1;\n  select 2;\nend", 1}, {"call p()", 7}}},
        {"delimiter in any case, of several characters",
         "delimiter $$\nselect 1$$ delimiter ;",
         {{"select 1", 1}, {"delimiter ;", 1}}},
        {"an unclosed quote runs to the end",
         "select 'never closed; select 2",
         {{"select 'never closed; select 2", 0}}},
        {"empty", "", {}},
        {"only blanks and delimiters", " ;\n ; ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pieces(c.script), c.expected);
    }
}

TEST(Statements, QuotesAsTheSessionsModeReadsThem) {
    using sqlpane::db::SqlMode;
    // The first flag says whether a backslash escapes inside a string, the second whether double
    // quotes enclose a name instead of a string.
    const SqlMode plain, no_escapes{false, false}, ansi{true, true};
    struct Case {
        const char* what;
        SqlMode mode;
        std::string script;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a backslash escapes by default",
         plain,
         "select 'C:\\'; select 'x; delete from t; y' as note;",
         {"select 'C:\\'; select 'x", "delete from t", "y' as note;"}},
        {"not under NO_BACKSLASH_ESCAPES",
         no_escapes,
         "select 'C:\\'; select 'x; delete from t; y' as note;",
         {"select 'C:\\'", "select 'x; delete from t; y' as note"}},
        {"a doubled quote stays inside either way",
         no_escapes,
         "select 'it''s; fine'; select 2",
         {"select 'it''s; fine'", "select 2"}},
        {"\"…\" is a name under ANSI_QUOTES: no escape inside",
         ansi,
         "select 1 as \"a\\\"; select 2",
         {"select 1 as \"a\\\"", "select 2"}},
        {"'…' still escapes under ANSI_QUOTES",
         ansi,
         "select 'a\\'; b'; select 3",
         {"select 'a\\'; b'", "select 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        for (const Statement& st : split_statements(c.script, c.mode))
            texts.emplace_back(st.text(c.script));
        EXPECT_EQ(texts, c.expected);
    }
    EXPECT_EQ(SqlMode::of("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES"), no_escapes);
    // ANSI_QUOTES is found in the middle of the list, and since NO_BACKSLASH_ESCAPES is absent the
    // first flag stays true.
    EXPECT_EQ(SqlMode::of("REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI"),
              (SqlMode{true, true}));
    EXPECT_EQ(SqlMode::of(""), plain);
}

TEST(Statements, TheStatementUnderTheCursor) {
    const std::string script = "select 1;\n\n-- note\nselect\n  2;select 3";
    const auto all = split_statements(script);
    // Stops the test here on a wrong count, because the table below indexes up to all[2].
    ASSERT_EQ(all.size(), 3u);
    struct Case {
        std::size_t cursor;
        int statement; // -1: none
    };
    // The line break in the first search matters: "select" alone would be found at offset 0. The
    // offsets come out as 19 and 30, and 30 is also the place right after the second statement's
    // ';', which goes to the statement just ended.
    const std::size_t second = script.find("select\n"), third = script.find("select 3");
    const Case cases[] = {
        {0, 0},             // at its start
        {4, 0},             // in its middle
        {9, 0},             // right after its ;
        {10, -1},           // the blank line between
        {14, -1},           // in the comment alone
        {second, 1},        // the next one's start
        {third, 1},         // right after the second's ;, where the third begins
        {third + 1, 2},     // inside the last
        {script.size(), 2}, // at the very end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        // The result is compared by address: it points into the vector passed in, so that vector
        // has to outlive it.
        const Statement* at = sqlpane::db::statement_at(all, c.cursor);
        if (c.statement < 0)
            EXPECT_EQ(at, nullptr);
        else
            EXPECT_EQ(at, &all[std::size_t(c.statement)]);
    }
}

TEST(Statements, FiftyMegabytesSplitWhole) {
    std::string script;
    // Each line holds one real delimiter, the ';' after the closing parenthesis. The others sit in
    // a string with a doubled and an escaped quote, in a double-quoted string and in a comment.
    const std::string one = "insert into t values (1, 'it''s; a \\'test', \"x;y\"); -- done;\n";
    // The script grows by whole lines, so its size is an exact multiple of one line and the
    // division below gives the number of statements.
    while (script.size() < 50u << 20)
        script += one;
    const auto all = split_statements(script);
    EXPECT_EQ(all.size(), script.size() / one.size());
    EXPECT_EQ(all.back().line, all.size() - 1);
    // The search finds the closing parenthesis, and the + 1 keeps it while leaving out the ';' and
    // the comment.
    EXPECT_EQ(all.back().text(script), one.substr(0, one.find("); --") + 1));
}
