/*
 * Drives the real window through its editor, buttons and keys, and checks what a run leaves
 * behind: the table, the dialogs, the history, the labels and the lines printed on standard
 * output. The first two tests need no server; the others use a fixture with a connected window and
 * a scratch table t. A run is started, waited for until the window is idle, and then read. Dialogs
 * and printed lines pile up until they are taken, so a test that counts them first takes what
 * earlier steps left. Row 0 of a result holds the column names, so row counts are one higher than
 * the server's.
 */
#include "tests/support/window.h"
#include "ui/connection/connection_bar.h"
#include "ui/editor/prompt.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/templates.h"
#include "ui/grid/result_grid.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::table_text;
using test::Window;

namespace {

using Shown = test::RecordingDialogs::Shown;

// The table as text, row by row, cells joined with '|'.

class Connected : public ::testing::Test {
  protected:
    // A failure while connecting is fatal here, so a test body does not run against a window that
    // has no connection.
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("win");
        test::admin("create table " + scratch->name() + ".t (id int primary key, name text)");
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    // Runs a query over a second connection and returns the first cell of its first data row, so a
    // change the window had left uncommitted in a transactional table would not be seen. A failed
    // query and one without rows both give an empty string.
    std::string seen_elsewhere(const std::string& sql) {
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        return outcome.status && outcome.rows().row_count() > 1
                   ? std::string(outcome.rows().cell(1, 0))
                   : "";
    }
    // Declared before the window and therefore destroyed after it: the window is gone by the time
    // the scratch database object is released.
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST(Window, IsBuiltAsDescribed) {
    Window w;
    ui::App& app = w.app();
    EXPECT_EQ(app.windowTitle(), "buy me coffee (strong preferred)");
    EXPECT_EQ(app.size(), QSize(1920, 1080));
    EXPECT_FALSE(app.windowIcon().availableSizes().isEmpty()); // the file was found and read
    EXPECT_EQ(app.result_area()->size(), QSize(1400, 500));
    EXPECT_EQ(w.editor()->size(), QSize(1250, 150));
    EXPECT_EQ(w.editor()->toPlainText(), "");
    // Qt reports the family that was asked for, not the font it found, so this holds on machines
    // without such a font.
    EXPECT_EQ(w.editor()->font().family(), "calibiri");
    EXPECT_EQ(w.button("run")->size(), QSize(150, 150));
    EXPECT_EQ(w.button("run")->text(), "RUN\n(or press ctrl+Q)");
    EXPECT_EQ(w.combo("prev_commands")->caption(), "prev commands");
    EXPECT_EQ(w.combo("prev_commands")->count(), 0);
    EXPECT_EQ(w.combo("popular")->caption(), "popular commands");
    EXPECT_EQ(w.combo("popular")->choices(), ui::popularsqlcodes());
    EXPECT_EQ(ui::popularsqlcodes().size(), 36);
    // The regions are stacked from the top in order, the drop-downs below the prompt.
    const int credits = app.findChild<QWidget*>("credits")->y();
    const int bar = app.connection_bar()->y();
    const int result = app.result_area()->y();
    const int prompt = app.prompt_area()->y();
    EXPECT_LT(credits, bar);
    EXPECT_LT(bar, result);
    // The result area is 500 high and 15 pixels separate it from the prompt, so the prompt starts
    // 515 below the top of the result.
    EXPECT_EQ(prompt, result + 500 + 15);
    const QWidget* prev = w.combo("prev_commands");
    const QWidget* popular = w.combo("popular");
    // The drop-downs start below the 150 pixel editor and its 15 pixel margin; the exact distance
    // is left open.
    EXPECT_GT(prev->y(), prompt + 150 + 15);
    EXPECT_EQ(prev->x(), 15);
    EXPECT_EQ(popular->x(), prev->x() + prev->width() + 75);
    EXPECT_EQ(prev->height(), prev->sizeHint().height() + 10);
}

// Tries both ways of starting a run, the button and the helper, and expects the same refusal from
// each. The history, the table and standard output must stay as they were at the start.
TEST(Window, RunningBeforeAnyConnectOnlyShowsTheDialog) {
    Window w;
    w.editor()->setPlainText("select 1");
    w.click("run");
    w.run("select 2");
    const Shown refused{"error", "error", "connect to a database or create new one"};
    EXPECT_EQ(w.take_dialogs(), (std::vector<Shown>{refused, refused}));
    EXPECT_TRUE(w.state().history.prev_commands_list().isEmpty());
    EXPECT_EQ(table_text(w.table()), std::vector<std::string>{""});
    EXPECT_TRUE(w.take_lines().empty());
}

// Follows one select to each place it reaches: table, history, drop-down, standard output and the
// untouched editor. The rows include a null and an empty string, which must stay distinguishable.
TEST_F(Connected, SelectShowsNamesAndRowsAndIsRemembered) {
    test::admin("insert into " + scratch->name() + ".t values (1,'one'),(2,null),(3,'')");
    w.run("select id, name from t order by id");
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(table_text(w.table()),
              (std::vector<std::string>{"id|name", "1|one", "2|NULL", "3|"}));
    // The table's text alone cannot tell a null from the word NULL, so the cell is asked. Row 2 is
    // the one with id 2, since row 0 holds the names.
    EXPECT_TRUE(w.table()->cell_is_null(2, 1));
    EXPECT_EQ(w.state().history.prev_commands_list(),
              QStringList{"select id, name from t order by id"});
    EXPECT_EQ(w.combo("prev_commands")->choices(), w.state().history.prev_commands_list());
    EXPECT_EQ(w.combo("prev_commands")->caption(), "prev commands");
    const auto lines = w.take_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Null is printed bare while texts are quoted, and the count of 4 is three data rows plus the
    // names.
    EXPECT_EQ(lines[0], "[['id', 'name'], ['1', 'one'], ['2', NULL], ['3', '']] (4 rows)");
    EXPECT_EQ(w.editor()->toPlainText(), "select id, name from t order by id");
}

TEST_F(Connected, StatementWithoutResultShowsTheFixedMessageAndIsCommitted) {
    w.run("insert into t values (10, 'ten')");
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(table_text(w.table()), std::vector<std::string>{ui::no_result_message});
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);
    // Read from another connection, which shows that the insert was committed and not just visible
    // to the window's own session.
    EXPECT_EQ(seen_elsewhere("select name from t where id = 10"), "ten");
}

TEST_F(Connected, SelectOfNoRowsShowsOnlyTheNames) {
    w.run("select id, name from t where id < 0");
    EXPECT_EQ(table_text(w.table()), std::vector<std::string>{"id|name"});
}

TEST_F(Connected, FailingStatementChangesNothingButShowsTheServerText) {
    w.run("select 'kept' as k");
    // Drops the line printed by the good select, so that the check at the end sees only what the
    // failing statement prints, which is nothing.
    w.take_lines();
    const int tracker_before = w.state().history.tracker();
    w.run("selec broken");
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, "error");
    EXPECT_EQ(dialogs[0].title, "error");
    EXPECT_NE(dialogs[0].message.find("You have an error in your SQL syntax"), std::string::npos);
    EXPECT_EQ(table_text(w.table()), (std::vector<std::string>{"k", "kept"}));
    EXPECT_EQ(w.state().history.prev_commands_list(), QStringList{"select 'kept' as k"});
    EXPECT_EQ(w.state().history.tracker(), tracker_before);
    // The failed text stays in the editor, where the user can correct it.
    EXPECT_EQ(w.editor()->toPlainText(), "selec broken");
    EXPECT_TRUE(w.take_lines().empty());
}

TEST_F(Connected, ControlQRunsFromTheEditorAndTypesNothing) {
    w.editor()->setPlainText("select 7 as seven");
    w.editor()->setFocus();
    // With the cursor at the end, a letter typed by mistake would be appended and seen; the plain
    // q further down lands there and gives "sevenq".
    w.editor()->move_to_end();
    QTest::keyClick(w.editor(), Qt::Key_Q, Qt::ControlModifier);
    w.wait_idle();
    EXPECT_EQ(w.editor()->toPlainText(), "select 7 as seven");
    EXPECT_EQ(table_text(w.table()), (std::vector<std::string>{"seven", "7"}));
    // With Shift as well it does not run; without Control, q is just typed.
    QTest::keyClick(w.editor(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);
    QTest::keyClick(w.editor(), Qt::Key_Q);
    EXPECT_EQ(w.editor()->toPlainText(), "select 7 as sevenq");
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);
}

TEST_F(Connected, TextIsSentExactlyAsTypedAndRepeatsAreKept) {
    // A no-break space and a line break survive into the statement.
    const QString sql = QString::fromUtf8("select 'a\xc2\xa0"
                                          "b' as v,\n 2 as w");
    w.run(sql);
    w.run(sql);
    // The literal is broken after \xa0 because a hex escape takes in every hex digit that follows,
    // and the b would be read as part of it.
    EXPECT_EQ(w.table()->cell_text(1, 0), QString::fromUtf8("a\xc2\xa0"
                                                            "b"));
    // The same statement run twice gives two entries, in the history and in the drop-down alike:
    // repeats are not merged.
    EXPECT_EQ(w.state().history.prev_commands_list(), (QStringList{sql, sql}));
    EXPECT_EQ(w.combo("prev_commands")->choices(), (QStringList{sql, sql}));
}

TEST_F(Connected, ResultLineOnStandardOutputIsCapped) {
    w.run("select seq, repeat('x', 50) from seq_1_to_100000");
    const auto lines = w.take_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The repeated x's alone come to 5,000,000 characters, so the printed line must be cut; the
    // row count in it still covers the whole result, 100,000 rows and the names.
    EXPECT_LT(lines[0].size(), 5000u);
    EXPECT_NE(lines[0].find("(100001 rows)"), std::string::npos) << lines[0];
    EXPECT_EQ(w.table()->row_count(), 100001u);
}

TEST_F(Connected, WheelScrollsTheTableExceptOverTheEditor) {
    w.run("select seq from seq_1_to_1000");
    auto* bar = w.table()->vertical_bar();
    auto wheel_over = [&](QWidget* widget, int delta) {
        const QPoint at = widget->rect().center();
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    };
    // Qt counts 120 for one notch of the wheel, so -240 is two notches down and moves the table by
    // two scroll units.
    wheel_over(w.app().connection_bar(), -240);
    EXPECT_EQ(bar->value(), 2 * w.table()->scroll_unit());
    // Sent to the viewport, the part of the editor that receives the wheel. The bar must stay at
    // the two units reached above.
    wheel_over(w.editor()->viewport(), -240);
    EXPECT_EQ(bar->value(), 2 * w.table()->scroll_unit());
}

TEST_F(Connected, HeldRunKeyRunsOnceButHeldRecallKeysRepeat) {
    w.editor()->setPlainText("insert into t values (1, 'once')");
    w.editor()->setFocus();
    // Builds the event by hand because the auto-repeat flag has to be set, which QTest's key click
    // does not offer.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, bool repeat) {
        QKeyEvent event(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(w.editor(), &event);
    };
    press(Qt::Key_Q, Qt::ControlModifier, false);
    w.wait_idle();
    for (int i = 0; i < 20; ++i)
        press(Qt::Key_Q, Qt::ControlModifier, true);
    w.wait_idle();
    EXPECT_TRUE(w.take_dialogs().empty());
    // A second run would also break the primary key on 1 and raise a dialog, so the empty dialog
    // list above and this count check the same rule from two sides.
    EXPECT_EQ(seen_elsewhere("select count(*) from t"), "1");
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);

    w.run("select 'second'");
    press(Qt::Key_Up, Qt::ShiftModifier, false);
    press(Qt::Key_Up, Qt::ShiftModifier, true);
    // Recall does follow repeats: the fresh press goes to the newest entry, 'second', and the
    // repeat to the one before it, the insert. The tracker counts back from the end and so stands
    // at -2.
    EXPECT_EQ(w.editor()->toPlainText(), "insert into t values (1, 'once')");
    EXPECT_EQ(w.state().history.tracker(), -2);
}

// Under load the X server's repeat comes as release and press events that
// the toolkit does not flag as repeats: a press within 100 ms of the same
// key's release is the key still held, and runs nothing.
TEST_F(Connected, AHeldRunKeyRunsOnceEvenWhenItsRepeatsLookLikeFreshPresses) {
    struct Case {
        const char* what;
        Qt::Key key;
        int gap_ms;  // from each release to the next press
        int inserts; // rows after the fresh press and three such pairs
    };
    // Gaps of 5 and 40 ms fall within the 100 ms and count as one long hold, so one row. A gap of
    // 400 ms makes each press a new one: the first and three more give 4 rows.
    const Case cases[] = {
        {"Control+Q, repeats 5 ms apart", Qt::Key_Q, 5, 1},
        {"Control+Return, repeats 40 ms apart", Qt::Key_Return, 40, 1},
        {"Control+Enter, repeats 40 ms apart", Qt::Key_Enter, 40, 1},
        {"Control+Q, pressed again after 400 ms", Qt::Key_Q, 400, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::connect(scratch->name())->execute("delete from t").status);
        // The statement picks the next free key itself, so an unwanted extra run would succeed and
        // add a row instead of failing on a duplicate key.
        w.editor()->setPlainText("insert into t select count(*) + 1, 'held' from t");
        w.editor()->setFocus();
        auto send = [&](QEvent::Type type) {
            // The last argument leaves the auto-repeat flag off, so the window has only the time
            // since the release to go by.
            QKeyEvent event(type, c.key, Qt::ControlModifier, QString(), false);
            QApplication::sendEvent(w.editor(), &event);
        };
        send(QEvent::KeyPress);
        w.wait_idle();
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease);
            QTest::qWait(c.gap_ms);
            send(QEvent::KeyPress);
            w.wait_idle();
        }
        // Lets go of the key at the end of the case; the wait below then outlasts the 100 ms, or
        // the next case's first press could be taken for the same hold.
        send(QEvent::KeyRelease);
        EXPECT_TRUE(w.take_dialogs().empty());
        EXPECT_EQ(seen_elsewhere("select count(*) from t"), std::to_string(c.inserts));
        QTest::qWait(150); // the next case starts from a released key
    }
}

TEST_F(Connected, TheStatusLineSaysWhatTheServerSaid) {
    auto* line = w.app().findChild<QLabel*>("run_status");
    ASSERT_NE(line, nullptr);
    struct Case {
        const char* sql;
        const char* said; // the time as "t"
    };
    // The order matters, as each case works on the rows left by those before it. The update
    // matches ids 1 to 3 but changes two, because row 1 already holds 'a', and the select then
    // finds 3 rows. The rollback is recognised despite its leading spaces, capitals and semicolon,
    // and the broken statement leaves the line empty.
    const Case cases[] = {
        {"insert into t values (1, 'a')", "Query OK, 1 row affected (t s)"},
        {"insert into t values (2, 'b'), (3, 'c')",
         "Query OK, 2 rows affected (t s) \u00b7 Records: 2 Duplicates: 0 Warnings: 0"},
        {"update t set name = 'a' where id <= 3",
         "Query OK, 2 rows affected (t s) \u00b7 Rows matched: 3 Changed: 2 Warnings: 0"},
        {"delete from t where id = 99", "Query OK, 0 rows affected (t s)"},
        {"select * from t", "3 rows in set (t s)"},
        {"select 1 from t where false", "0 rows in set (t s)"},
        {"  ROLLBACK;", "nothing to roll back: every statement is committed when it succeeds"},
        {"selec broken", ""},
    };
    // The time differs from run to run, so digits such as (0.012 s) are replaced by (t s) before
    // comparing; the pattern still demands exactly three decimals.
    const QRegularExpression time(QStringLiteral("\\(\\d+\\.\\d{3} s\\)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        w.run(c.sql);
        QString said = line->text();
        said.replace(time, QStringLiteral("(t s)"));
        EXPECT_EQ(said.toStdString(), c.said);
        // The table still shows the fixed message for a statement without rows.
        if (std::string(c.said).starts_with("Query OK")) {
            EXPECT_EQ(w.table()->cell_text(0, 0).toStdString(), ui::no_result_message);
        }
    }
    EXPECT_EQ(w.take_dialogs().size(), 1u); // the broken one
}

TEST_F(Connected, ControlCharactersInValuesAreEscapedOnStandardOutput) {
    w.take_lines();
    // Mixes an escape character, a bell and a NUL into one value; the z after the NUL shows that
    // the value is not cut there. The bytes c2 9b are the single control character U+009B.
    w.run("select concat('a', char(27), '[31mred', char(7), char(0), 'z', "
          "convert(0xc29b using utf8mb4)) as v");
    const auto lines = w.take_lines();
    ASSERT_EQ(lines.size(), 1u);
    // U+009B appears as \x9b, by its code and not as its two UTF-8 bytes. The row check below
    // would miss it, since both bytes are above 0x20, so this exact comparison is what covers it.
    EXPECT_EQ(lines[0], "[['v'], ['a\\x1b[31mred\\x07\\x00z\\x9b']] (2 rows)");
    for (char c : lines[0])
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST_F(Connected, WarningsAreShownUntilTheNextRun) {
    auto* label = w.app().findChild<QLabel*>("warnings");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "");
    // Neither text is a number, so each cast yields 0 and one warning. The statement still
    // succeeds and no dialog appears.
    w.run("select cast('x' as signed) as a, cast('y' as signed) as b");
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(label->text(), "2 warnings");
    EXPECT_EQ(label->toolTip(), "Warning (Code 1292): Truncated incorrect INTEGER value: 'x'\n"
                                "Warning (Code 1292): Truncated incorrect INTEGER value: 'y'");
    const auto lines = w.take_lines();
    // One line for the result and then one for each warning, in the server's order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[['a', 'b'], ['0', '0']] (2 rows)");
    EXPECT_EQ(lines[1], "Warning (Code 1292): Truncated incorrect INTEGER value: 'x'");
    w.run("select 1");
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->toolTip(), "");
}

TEST_F(Connected, ResultTheTableCannotHoldIsAnErrorAndTheOldResultStays) {
    w.run("select 'kept' as k");
    ASSERT_EQ(table_text(w.table()), (std::vector<std::string>{"k", "kept"}));
    // A column count no memory can hold: the grid throws inside reset.
    const bool shown = ui::show_in_table(w.state(), db::Rows::from_texts({{"new"}}), 1,
                                         std::numeric_limits<std::size_t>::max() / 2);
    // The exception must end as a false return and one dialog instead of leaving the call.
    EXPECT_FALSE(shown);
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "error");
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with these words; what follows is left open.
    EXPECT_EQ(dialogs[0].message.rfind("the result cannot be shown", 0), 0u) << dialogs[0].message;
    EXPECT_EQ(table_text(w.table()), (std::vector<std::string>{"k", "kept"}));
    // Draws the grid once more after the failed reset, so a half-changed state would have to show
    // itself here.
    w.table()->repaint();
}

TEST_F(Connected, ControlEnterRunsLikeControlQFromAnywhere) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool from_editor;
    };
    const Case cases[] = {
        {"Control+Return in the editor", Qt::Key_Return, Qt::ControlModifier, true},
        {"Control+Enter on the keypad in a field", Qt::Key_Enter,
         Qt::ControlModifier | Qt::KeypadModifier, false},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.editor()->setPlainText("select 'ran' as r");
        // The second case starts from the host field, so the shortcut has to work for the window
        // and not just while the editor has the focus.
        QWidget* target = c.from_editor ? static_cast<QWidget*>(w.editor()) : w.edit("host_db");
        target->setFocus();
        QTest::keyClick(target, c.key, c.mods);
        w.wait_idle();
        EXPECT_EQ(w.editor()->toPlainText(), "select 'ran' as r"); // no line break typed
        // The history grows by exactly one for each key press, so a press handled by both the
        // field and the window would be noticed.
        EXPECT_EQ(w.state().history.prev_commands_list().size(), ++runs);
        EXPECT_EQ(table_text(w.table()), (std::vector<std::string>{"r", "ran"}));
    }
    w.editor()->setFocus();
    w.editor()->move_to_end();
    QTest::keyClick(w.editor(), Qt::Key_Return); // without Control: a new line
    EXPECT_EQ(w.editor()->toPlainText().toStdString(), "select 'ran' as r\n");
    // Plain Return edits the text and runs nothing, so the count stays where the two cases left
    // it.
    EXPECT_EQ(w.state().history.prev_commands_list().size(), runs);
}
