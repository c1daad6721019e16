// Character sets between the window and the server: what a connection
// cannot carry is refused before anything is sent, and what comes back reads
// as it was stored.
#include "tests/support/window.h"
#include "ui/grid/result_grid.h"

#include <gtest/gtest.h>

using namespace sqlpane;
using test::table_text;
using test::Window;

// Opens a latin1 connection and sends one text it can carry and one it cannot. The server's latin1
// is really cp1252, which has both é and the euro sign, so the first insert passes; the snowman
// has no place in it and must end in an error dialog, not in a stored '?'.
TEST(WindowCharset, TextTheConnectionCannotCarryIsRefusedNotMangled) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("latin");
    test::admin("create table " + scratch.name() + ".t (v text charset latin1)");
    Window w;
    w.edit("charset_db")->setText("latin1");
    ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
    w.run(QString::fromUtf8("insert into t values ('caf\xc3\xa9 \xe2\x82\xac')"));
    EXPECT_TRUE(w.take_dialogs().empty());
    w.run(QString::fromUtf8("insert into t values ('snow \xe2\x98\x83')"));
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "error");
    EXPECT_NE(dialogs[0].message.find("latin1"), std::string::npos) << dialogs[0].message;
    // Read before the select below adds its own entry: the accepted insert is remembered, the
    // refused one is not.
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);
    w.run("select v from t");
    // The name row and one data row. A mangled snowman would show up as a third entry, and a wrong
    // conversion in either direction would change the two special characters.
    EXPECT_EQ(table_text(w.table()), (std::vector<std::string>{"v", "caf\xc3\xa9 \xe2\x82\xac"}));
}

// Provokes an error that quotes a name beyond ASCII. The needle is UTF-8, so it is found only if
// the message was converted from the connection's character set, and the quote right after é rules
// out stray bytes between them.
TEST(WindowCharset, ErrorTextsAreDecodedAsTheConnectionSpeaks) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("latinerr");
    Window w;
    w.edit("charset_db")->setText("latin1");
    ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
    w.run(QString::fromUtf8("select * from caf\xc3\xa9"));
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("caf\xc3\xa9' doesn't exist"), std::string::npos)
        << dialogs[0].message;
}

// One window reconnects with each character set in turn and tries two inserts: one that must be
// refused before it leaves, one in ASCII that must pass. For utf8mb3 the text is an emoji, since
// that set stops at three bytes per character and the emoji takes four.
TEST(WindowCharset, TextACharacterSetCannotCarryExactlyIsRefusedAndNothingSent) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("charsets");
    test::admin("create table " + scratch.name() + ".t (v text charset utf8mb4)");
    struct Case {
        const char* charset;
        const char* text;
    };
    const Case cases[] = {{"dec8", "caf\xc3\xa9"},    {"keybcs2", "caf\xc3\xa9"},
                          {"swe7", "caf\xc3\xa9"},    {"armscii8", "caf\xc3\xa9"},
                          {"geostd8", "caf\xc3\xa9"}, {"utf8mb3", "\xf0\x9f\x98\x80"}};
    Window w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        w.edit("charset_db")->setText(c.charset);
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
        w.run(QString::fromUtf8("insert into t values ('") + QString::fromUtf8(c.text) + "')");
        const auto dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "error");
        EXPECT_NE(dialogs[0].message.find("nothing was sent"), std::string::npos);
        // Plain ASCII still goes through on the same connection.
        w.run("insert into t values ('plain')");
        EXPECT_TRUE(w.take_dialogs().empty());
    }
    test::Login l;
    auto check = test::connect(scratch.name(), l);
    // Read over a separate connection. A mangled row would count in count(*) but not in the sum of
    // rows equal to 'plain', so the two numbers would differ.
    db::Outcome all = check->execute("select count(*), sum(v = 'plain') from t");
    ASSERT_TRUE(all.status);
    EXPECT_EQ(all.rows().cell(1, 0), all.rows().cell(1, 1)); // only the ASCII rows
    // The history lives on across reconnects. Twelve statements were tried and the six plain ones
    // are remembered, one per case.
    EXPECT_EQ(w.state().history.prev_commands_list().size(), std::size(cases));
}

// "utf8" is utf8mb3 to the server, which would turn every 4-byte character
// of a result into '?': the field's "utf8" (in any case) opens utf8mb4.
TEST(WindowCharset, Utf8InTheFieldCarriesEmojiBothWays) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("utf8emoji");
    test::admin("create table " + scratch.name() + ".t (v text charset utf8mb4)");
    const std::string emoji = "\xf0\x9f\x98\x80 caf\xc3\xa9";
    for (const char* typed : {"utf8", "UTF8"}) {
        SCOPED_TRACE(typed);
        Window w;
        w.edit("charset_db")->setText(typed);
        // Connecting is done step by step so that the lines and dialogs from the database search
        // can be dropped first; the two lines counted below then come from the click on connect.
        w.click("find_dbs");
        w.take_dialogs();
        w.take_lines();
        ui::CaptionCombo* choose = w.combo("choose_db");
        choose->pick(
            static_cast<int>(choose->choices().indexOf(QString::fromStdString(scratch.name()))));
        w.click("connect");
        ASSERT_TRUE(w.state().user_db_check);
        const auto lines = w.take_lines();
        ASSERT_EQ(lines.size(), 2u);
        // The line names both sets: typing UTF8 gives "charset: utf8mb4 (for UTF8)", with the
        // user's own spelling.
        EXPECT_EQ(lines[1], std::string("charset: utf8mb4 (for ") + typed + ")");
        EXPECT_EQ(w.edit("charset_db")->text().toStdString(), typed); // the field keeps it
        w.take_dialogs();
        w.run(QString::fromUtf8("insert into t values ('" + emoji + "')"));
        w.run("select v, hex(v) from t");
        EXPECT_TRUE(w.take_dialogs().empty());
        ASSERT_EQ(w.table()->row_count(), 2u);
        EXPECT_EQ(w.table()->cell_text(1, 0).toStdString(), emoji);
        // The server computes the hex from what it stored, so this catches text that was encoded
        // wrongly on the way in and wrongly back on the way out. F09F9880 is the emoji, 20 the
        // space, 636166 "caf" and C3A9 the é.
        EXPECT_EQ(w.table()->cell_text(1, 1).toStdString(), "F09F988020636166C3A9");
        // Both spellings share the table, so it must be empty again for the next pass to find one
        // name row and one data row.
        w.run("delete from t");
    }
    // Another set is used as typed, and says nothing more.
    Window w;
    w.edit("charset_db")->setText("latin1");
    ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
    // Asks the server which set it believes the client speaks, not the field, which would show
    // latin1 in any case.
    w.run("select @@character_set_client as c");
    EXPECT_EQ(w.table()->cell_text(1, 0).toStdString(), "latin1");
}
