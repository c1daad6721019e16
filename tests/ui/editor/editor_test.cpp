// The SQL editor in the real window against the real server: what
// Control+Enter and Control+Shift+Enter run, where errors are marked, and
// the editor's own keys, colours and accessibility.
#include "tests/support/window.h"
#include "ui/editor/find_bar.h"
#include "ui/editor/prompt.h"
#include "ui/editor/sql_lexer.h"
#include "ui/grid/result_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace sqlpane;
using test::Window;

namespace {

// Gives each test its own database with a table t, whose primary key makes duplicate inserts fail,
// and a window connected to it. The scratch database is declared before the window, so the window
// is destroyed first and the database object outlives its connection.
class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("editor");
        test::admin("create table " + scratch->name() + ".t (id int primary key)");
        // A fatal failure inside connect_to returns from that function alone; the macro makes
        // SetUp return too.
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    // Reads the first value of a query over a connection of its own, so a test sees what was
    // committed rather than what the window's session believes. Row 0 is the heading and data
    // starts at row 1, hence the check for more than one row. A failed query is reported and, like
    // an empty result, gives an empty string.
    std::string seen(const std::string& sql) {
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        EXPECT_TRUE(outcome.status) << (outcome.status ? "" : outcome.error());
        return outcome.status && outcome.rows().row_count() > 1
                   ? std::string(outcome.rows().cell(1, 0))
                   : "";
    }
    // Sends the key and then waits up to a minute for the run to end, so the checks after it read
    // the finished state. A test that must act during a run sends the key itself.
    void press(Qt::Key key, Qt::KeyboardModifiers mods) {
        w.editor()->setFocus();
        QTest::keyClick(w.editor(), key, mods);
        w.wait_idle(60000);
    }
    QString status() { return w.app().findChild<QLabel*>("run_status")->text(); }
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

// The offset of the n-th occurrence of `what` in the editor's text, plus `plus`.
int offset_of(ui::SqlEditor* editor, const char* what, int plus = 0) {
    // The search is over UTF-8 bytes because Scintilla counts positions in bytes. It takes the
    // first match, so the text given must occur, and its first occurrence must be the one meant.
    const std::string text = editor->utf8_text();
    return static_cast<int>(text.find(what)) + plus;
}

// Relative luminance as the WCAG contrast formula defines it: each channel is made linear, then
// weighted. Black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

TEST_F(Editor, ControlEnterRunsTheStatementUnderTheCursor) {
    const char* script =
        "select 'first' as a;\n\n-- a note\nselect 'second'\n  as a;select 'third' as a";
    // A cursor position and what Control+Enter should run there. A null shown means that the
    // table, and the history, must stay as they were.
    struct Case {
        const char* what;
        const char* at; // the text the cursor is put before (null: the very end)
        int plus;
        const char* shown; // what the table shows after; null: nothing ran
    };
    // The first statement takes offsets 0 to 19, its semicolon at 19. Offset 20, right after it,
    // still belongs to that statement, while 21, on the blank line, belongs to none. Where the
    // third statement touches the second's semicolon, the statement that just ended wins.
    const Case cases[] = {
        {"at a statement's start", "select 'first'", 0, "first"},
        {"in its middle", "'first'", 3, "first"},
        {"right after its ;", "\n\n-- a note", 0, "first"},
        {"in the blank between", "-- a note", -1, nullptr},
        {"in a comment alone", "a note", 0, nullptr},
        {"on a statement's second line", "  as a;", 2, "second"},
        {"right after the ; where the next begins", "select 'third'", 0, "second"},
        {"at the very end", nullptr, 0, "third"},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known value in the table first, so that a case where nothing runs can be told
        // from one that shows an old result.
        w.run("select 'before' as a");
        ++runs;
        w.editor()->setPlainText(QString::fromUtf8(script));
        // With no position given the cursor stays where setPlainText leaves it, at the end of the
        // text.
        if (c.at)
            w.editor()->SendScintilla(
                QsciScintillaBase::SCI_GOTOPOS,
                static_cast<unsigned long>(offset_of(w.editor(), c.at, c.plus)));
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(w.take_dialogs().empty());
        EXPECT_EQ(w.editor()->toPlainText().toStdString(), script); // the text is left alone
        if (c.shown) {
            ++runs;
            EXPECT_EQ(w.table()->cell_text(1, 0).toStdString(), c.shown);
        } else {
            EXPECT_EQ(w.table()->cell_text(1, 0), "before");
            EXPECT_EQ(status(), "no statement at the cursor: nothing ran");
        }
        // A case that runs adds two entries and one that does not adds one, the 'before' statement
        // being kept again even when it repeats the last entry. After the eight cases, six of
        // which run, that makes 14.
        EXPECT_EQ(w.state().history.prev_commands_list().size(), runs);
    }
    // A selection runs as it is, and is what the history keeps.
    w.editor()->setPlainText("select 'a' as x, 'b' as y;");
    w.editor()->setSelection(0, 0, 0, 15); // "select 'a' as x"
    // The keypad's Enter has its own key code and modifier and must run the text as Return does.
    // The single column shows that the rest of the statement, with its second column, was left
    // out.
    press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(w.table()->column_count(), 1u);
    EXPECT_EQ(w.state().history.prev_commands_list().back(), "select 'a' as x");
}

TEST_F(Editor, WhatRunsIsTheStatementTheServerReads) {
    // REPLACE puts back whichever of the rows 1 to 3 are missing without failing on those still
    // there. It removes no others, so a step that adds rows has to come last. A failed assertion
    // here leaves the lambda, not the test.
    auto reset = [&] {
        ASSERT_TRUE(
            test::connect(scratch->name())->execute("replace into t values (1), (2), (3)").status);
    };
    auto ids = [&] { return seen("select group_concat(id order by id) from t"); };
    // Control+Enter on a DELETE whose WHERE is in a /*M! */ comment.
    reset();
    w.editor()->setPlainText("DELETE FROM t /*M! WHERE id = 1 */;");
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(ids(), "2,3");
    EXPECT_TRUE(status().startsWith("Query OK, 1 row affected ")) << status().toStdString();

    // After the session turned backslash escapes off, a string ending in a
    // backslash is whole, and the cursor in the next line's string runs that
    // line's statement alone.
    reset();
    w.run("set sql_mode = 'NO_BACKSLASH_ESCAPES'");
    w.editor()->setPlainText("select 'C:\\' as dir;\nselect 'x; delete from t; y' as note;");
    // Read with backslash escapes on, the first string would run on to the quote that opens the
    // second one, and the delete would then stand outside any string as a statement of its own
    // under the cursor. With them off, the delete is plain text within the second select.
    w.editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                              static_cast<unsigned long>(offset_of(w.editor(), "delete")));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(ids(), "1,2,3");
    EXPECT_EQ(w.table()->cell_text(1, 0), "x; delete from t; y");

    // A script reads each statement in the mode the ones before it left.
    reset();
    // Turns backslash escapes on again, so that it is the script's own first statement that turns
    // them off. Splitting the whole script by the mode in force at its start would misread the
    // second statement.
    w.run("set sql_mode = ''");
    w.editor()->setPlainText("set sql_mode = 'NO_BACKSLASH_ESCAPES';\nselect 'C:\\' as dir;\n"
                             "select 'x; delete from t; y' as note;\n"
                             "/*M!100000 INSERT INTO t VALUES (4) */;\n"
                             "UPDATE t SET id = id + 10 /*M! WHERE id = 2 */;");
    press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(ids(), "1,3,4,12");
    EXPECT_TRUE(status().startsWith("5 statements ran \u00b7 2 rows affected \u00b7"))
        << status().toStdString();
    // One statement and one row, to check the singular wording of the status.
    w.editor()->setPlainText("update t set id = 20 where id = 12;");
    press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(status().startsWith("1 statement ran \u00b7 1 row affected \u00b7"))
        << status().toStdString();
    w.run("set sql_mode = default");
}

TEST_F(Editor, AScriptRunsStatementByStatementAndStopsAtTheFirstError) {
    w.editor()->setPlainText("insert into t values (1);\ninsert into t values (2);\n"
                             "insert into t values (1);\ninsert into t values (4);\n");
    // The third insert repeats the key 1 and fails with a duplicate key error. The two before it
    // stay committed and the fourth is not sent.
    press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].message.starts_with(
        "statement 3 (line 3): insert into t values (1)\n\nERROR 1062"))
        << dialogs[0].message;
    EXPECT_EQ(seen("select group_concat(id order by id) from t"), "1,2"); // committed, 4 not run
    int line = 0, index = 0;
    w.editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(status().startsWith("2 of 4 statements ran")) << status().toStdString();
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 0); // a failed script is not kept

    // A procedure between DELIMITER lines is one statement; the last result shows.
    w.editor()->setPlainText("delete from t;\nDELIMITER //\ncreate procedure p()\nbegin\n"
                             "  insert into t values (7);\n  insert into t values (8);\nend //\n"
                             "DELIMITER ;\ncall p();\nselect count(*) as n from t");
    press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(w.table()->cell_text(1, 0), "2");
    // The four are the delete, the create procedure, the call and the select. DELIMITER lines are
    // instructions to the client and are not counted, and the semicolons inside the procedure's
    // body do not split it.
    EXPECT_TRUE(status().startsWith("4 statements ran \u00b7 ")) << status().toStdString();
    // A script that succeeds is kept as one entry holding its whole text, not as one entry for
    // each statement.
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 1);
    EXPECT_EQ(w.state().history.prev_commands_list().back(), w.editor()->toPlainText());
}

TEST_F(Editor, EscapeStopsAScriptAndNoneOfTheRestRun) {
    w.editor()->setPlainText(
        "insert into t values (1);\nselect sleep(30);\ninsert into t values (3);");
    w.editor()->setFocus();
    // Sent directly rather than through press(), which would wait for the sleep to finish before
    // Escape could be sent.
    QTest::keyClick(w.editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    // Gives the first insert time to finish and the sleep time to start, so that Escape lands on
    // the second statement.
    QTest::qWait(500);
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    w.wait_idle(10000);
    EXPECT_EQ(seen("select group_concat(id) from t"), "1");
    EXPECT_TRUE(status().startsWith("stopped: 1 of 3 statements ran")) << status().toStdString();
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // 1317 is the server's error number for an interrupted query: the sleep was stopped on the
    // server, not just abandoned by the window.
    EXPECT_NE(dialogs[0].message.find("1317"), std::string::npos);
}

TEST_F(Editor, ASyntaxErrorIsMarkedOnItsLineWhicheverWayItRan) {
    // Line 3 of the second statement is line 5 of the editor.
    const char* script = "select 1;\nselect 1,\n  2,\n  3 frm t where;\nselect 3";
    struct Case {
        const char* what;
        Qt::KeyboardModifiers mods;
        const char* cursor_at;
    };
    // The same faulty statement reached in two ways. The second puts the cursor on a line that is
    // neither the statement's first nor the faulty one.
    const Case cases[] = {
        {"the script", Qt::ControlModifier | Qt::ShiftModifier, nullptr},
        {"the statement under the cursor", Qt::ControlModifier, "  2,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.editor()->setPlainText(QString::fromUtf8(script));
        if (c.cursor_at)
            w.editor()->SendScintilla(
                QsciScintillaBase::SCI_GOTOPOS,
                static_cast<unsigned long>(offset_of(w.editor(), c.cursor_at)));
        press(Qt::Key_Return, c.mods);
        const auto dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_NE(dialogs[0].message.find("at line 3"), std::string::npos) << dialogs[0].message;
        EXPECT_EQ(w.editor()->error_line(), 3);
        int line = 0, index = 0;
        w.editor()->getCursorPosition(&line, &index);
        EXPECT_EQ(line, 3);
        EXPECT_EQ(index, 8); // at "t where", the text the error quotes ("frm" is an alias)
        // The next edit takes the mark away.
        w.editor()->insertAt(QStringLiteral(" "), 0, 0);
        EXPECT_FALSE(w.editor()->has_error_mark());
    }
    // Control+Q counts from the text's first line.
    w.editor()->setPlainText("select\n  1 +\n  from");
    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(w.take_dialogs().size(), 1u);
    EXPECT_EQ(w.editor()->error_line(), 2);
    w.editor()->setPlainText("select 1");
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.editor()->has_error_mark());
}

TEST_F(Editor, HeldScriptAndStatementKeysRunOnce) {
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        ASSERT_TRUE(test::connect(scratch->name())->execute("delete from t").status);
        // Each run would insert the next free id, so a repeated run could not hide behind a
        // duplicate key error: the row count is the number of runs.
        w.editor()->setPlainText("insert into t select count(*) + 1 from t");
        w.editor()->setFocus();
        // The event is built by hand because it has to carry the auto-repeat flag, which a
        // simulated key click does not set.
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, Qt::Key_Return, mods, QString(), repeat);
            QApplication::sendEvent(w.editor(), &event);
        };
        send(QEvent::KeyPress, false);
        w.wait_idle();
        // Three rounds of what a held key can send: a press flagged as a repeat, then a release
        // and a press without the flag. Checking the flag alone would let that last press run the
        // statement again.
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyPress, true); // the toolkit's repeat
            send(QEvent::KeyRelease, false);
            send(QEvent::KeyPress, false); // a repeat that looks fresh
            w.wait_idle();
        }
        EXPECT_EQ(seen("select count(*) from t"), "1");
        // Leaves a gap before the next round, whose first press has to count as a new one and not
        // as part of the key held here.
        QTest::qWait(150);
    }
}

TEST(EditorLook, EveryColourReadsAgainstTheBackground) {
    Window w;
    ui::SqlLexer* lexer = w.editor()->lexer_of_sql();
    const double background = luminance(ui::SqlLexer::background);
    for (const int style : ui::SqlLexer::text_styles()) {
        SCOPED_TRACE(style);
        const double fore = luminance(lexer->color(style));
        // The WCAG contrast ratio, from 1 for equal colours to 21 for black on white. Taking the
        // larger value on top makes it work whichever of the two is lighter. 4.5 is the least that
        // WCAG's AA level accepts for text of normal size.
        const double contrast =
            (std::max(fore, background) + 0.05) / (std::min(fore, background) + 0.05);
        EXPECT_GE(contrast, 4.5);
        // The ratio was computed against the shared background, so it means something only if the
        // style is really painted on it.
        EXPECT_EQ(lexer->paper(style), ui::SqlLexer::background);
    }
    // Keywords, functions, strings, numbers, comments and operators apart.
    std::set<QRgb> distinct;
    for (int style :
         {ui::SqlLexer::Keyword, ui::SqlLexer::KeywordSet5, ui::SqlLexer::SingleQuotedString,
          ui::SqlLexer::Number, ui::SqlLexer::Comment, ui::SqlLexer::Operator,
          ui::SqlLexer::Identifier, ui::SqlLexer::QuotedIdentifier})
        distinct.insert(lexer->color(style).rgb());
    // Two styles with the same colour would collapse into one entry and leave fewer than eight.
    EXPECT_EQ(distinct.size(), 8u);
}

TEST(EditorLook, ColoursFollowTheServersReading) {
    Window w;
    ui::SqlEditor* editor = w.editor();
    // Scintilla colours text lazily, so the whole document is coloured first, from 0 to its end
    // (-1). Without that the style read could be one left from before the last edit or change of
    // mode.
    auto style_of = [&](const char* what, int plus = 0) {
        editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        return static_cast<int>(
            editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                  static_cast<unsigned long>(offset_of(editor, what, plus))));
    };
    using L = ui::SqlLexer;
    editor->setPlainText("DELETE FROM t /*M! WHERE id = 1 */; /* not WHERE */ -- x\n"
                         "select 1 --\tnote\n, 2 --1, \"dq\", 'it''s' # hash\n"
                         "select 'C:\\' as dir;\n");
    struct Case {
        const char* what;
        int plus;
        int style;
    };
    // The offsets pick the character that decides a case. In "--1" it is the digit, since two
    // dashes without a blank after them are two minus signs, whereas the dashes followed by a tab
    // do start a comment.
    const Case plain[] = {
        {"WHERE id", 0, L::Keyword},
        {"/*M!", 0, L::CodeComment},
        {"1 */", 0, L::Number},
        {"*/;", 0, L::CodeComment},
        {"not WHERE", 0, L::Comment},
        {"-- x", 0, L::CommentLine},
        {"note", 0, L::CommentLine},
        {"--1", 2, L::Number},
        {"\"dq\"", 1, L::DoubleQuotedString},
        {"s' #", 0, L::SingleQuotedString},
        {"# hash", 0, L::CommentLineHash},
        {" as dir", 1, L::SingleQuotedString}, // 'C:\' goes on past its quote
    };
    for (const Case& c : plain) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(style_of(c.what, c.plus), c.style);
    }
    // Without backslash escapes 'C:\' ends at its quote; under ANSI_QUOTES
    // "dq" is a name.
    editor->set_sql_mode({false, true});
    EXPECT_EQ(style_of(" as dir", 1), L::Keyword);
    EXPECT_EQ(style_of("\"dq\"", 1), L::QuotedIdentifier);
    // A comment or string left open colours the lines after it, from any line.
    editor->setPlainText("select 1; /* open\nselect 2;\n*/ select 3;\nselect '\nselect 4';\n");
    EXPECT_EQ(style_of("select 2"), L::Comment);
    EXPECT_EQ(style_of("select 3"), L::Keyword);
    EXPECT_EQ(style_of("select 4"), L::SingleQuotedString);
    // The cursor goes between the star and the slash, so deleting backwards takes the star and
    // leaves "/ select 3". The edit must recolour text after it, as the comment opened two lines
    // above now runs on.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                          static_cast<unsigned long>(offset_of(editor, "*/", 1)));
    editor->SendScintilla(QsciScintillaBase::SCI_DELETEBACK); // the comment no longer closes
    EXPECT_EQ(style_of("select 3"), L::Comment);
}

// A long line is coloured as it goes in, before the library lays it out to
// show the caret (uncoloured, laying out 1 MB took a second); a long script
// of short lines is left to be coloured as it is shown. Either way the
// library goes back to hearing only that an edit is about to happen.
TEST(EditorLook, ALongLineIsColouredAsItGoesIn) {
    Window w;
    ui::SqlEditor* editor = w.editor();
    using Base = QsciScintillaBase;
    // Read before any text goes in, to compare with after each edit. If the mask were left
    // widened, the library would go on sending notifications it normally keeps back.
    const long quiet_mask = editor->SendScintilla(Base::SCI_GETMODEVENTMASK);
    const QString line =
        QStringLiteral("insert into t values ") + QStringLiteral("(1, 'a value'),").repeated(2000);
    // Goes through the clipboard and Control+V, so that the editor's paste is tested and not just
    // setPlainText. The line is 21 + 2000 * 15 = 30021 characters.
    QGuiApplication::clipboard()->setText(line);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(editor->text(), line);
    const long length = editor->SendScintilla(Base::SCI_GETLENGTH);
    // Nothing in this test asks for colouring, so an end of styling equal to the length means the
    // editor coloured the whole line on its own.
    EXPECT_EQ(editor->SendScintilla(Base::SCI_GETENDSTYLED), length);
    // The text ends in "value')," and six characters from the end is the l of value, inside the
    // last string.
    EXPECT_EQ(editor->SendScintilla(Base::SCI_GETSTYLEAT, static_cast<unsigned long>(length - 6)),
              ui::SqlLexer::SingleQuotedString);
    EXPECT_EQ(editor->SendScintilla(Base::SCI_GETMODEVENTMASK), quiet_mask);
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_TRUE(editor->text().endsWith(QStringLiteral("),x")));

    // 2000 lines of 18 characters make 36000, of which fewer than 1000 may be styled at this
    // point: colouring a long script at once would bring back the cost that waiting avoids.
    editor->setPlainText(QStringLiteral("select 'a value';\n").repeated(2000));
    EXPECT_LT(editor->SendScintilla(Base::SCI_GETENDSTYLED), 1000);
    EXPECT_EQ(editor->SendScintilla(Base::SCI_GETMODEVENTMASK), quiet_mask);
}

// The margins keep the dark theme's colours whatever happens to the text,
// and the horizontal scroll bar shows only for a line wider than the view.
TEST(EditorLook, MarginsStayDarkAndTheScrollBarShowsOnlyForWideLines) {
    Window w;
    ui::SqlEditor* editor = w.editor();
    w.app().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.app()));
    // Renders the editor to an image and samples the middle of the line number margin and of the
    // symbol margin beside it, near the top, halfway and near the bottom. Real pixels are read
    // because a margin's set colour does not prove what is painted, for instance below the last
    // line.
    auto margins_dark = [&] {
        const QImage shot = editor->grab().toImage();
        const int numbers = editor->marginWidth(0) / 2,
                  symbols = editor->marginWidth(0) + editor->marginWidth(1) / 2;
        for (const int x : {numbers, symbols})
            for (const int y : {2, shot.height() / 2, shot.height() - 20})
                if (luminance(shot.pixelColor(x, y)) > 0.05)
                    return false;
        return true;
    };
    // Pending events are handled first, since the scroll bar may be shown or hidden by an event
    // that is still queued.
    auto bar_shown = [&] {
        QApplication::processEvents();
        return editor->horizontalScrollBar()->isVisible();
    };
    EXPECT_TRUE(margins_dark());
    EXPECT_FALSE(bar_shown());
    editor->setFocus();
    QTest::keyClicks(editor, "select 1;");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "select 2;");
    EXPECT_TRUE(margins_dark());
    EXPECT_FALSE(bar_shown());
    // New words and a new mode both touch the lexer, and neither may bring back light margins.
    editor->set_server_words({"select"}, {"count"});
    editor->set_sql_mode({false, true});
    QTest::keyClicks(editor, " -- more");
    EXPECT_TRUE(margins_dark());
    EXPECT_FALSE(bar_shown());
    editor->setPlainText(QString(600, QLatin1Char('x')));
    EXPECT_TRUE(bar_shown());
    // The bar must also go away again: a width remembered from the long line would keep it
    // showing.
    editor->setPlainText(QStringLiteral("select 3"));
    EXPECT_TRUE(margins_dark());
    EXPECT_FALSE(bar_shown());
}

TEST(EditorKeys, CommentsFindReplaceAndGoToLine) {
    Window w;
    ui::SqlEditor* editor = w.editor();
    editor->setPlainText("select a,\n  b\nfrom t");
    editor->setFocus();
    // Ends on the second line, so two lines are commented and the third is left alone. The marker
    // goes after a line's indent, which keeps the indent as it was.
    editor->setSelection(0, 0, 1, 3);
    QTest::keyClick(editor, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "-- select a,\n  -- b\nfrom t");
    // Column 3 now falls inside the second line's new marker. The key works on whole lines all the
    // same, and takes away what it added.
    editor->setSelection(0, 0, 1, 3);
    QTest::keyClick(editor, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "select a,\n  b\nfrom t");

    ui::FindBar* bar = w.app().findChild<ui::FindBar*>("find_bar");
    ASSERT_NE(bar, nullptr);
    editor->setPlainText("select A, a, ab from a");
    editor->setCursorPosition(0, 0);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->replace_field()->isVisible());
    bar->find_field()->setText("a");
    bar->whole_word()->setChecked(true);
    // From the start, the first whole word that matches in any case is the A at column 7. With
    // match case on, the next search goes on from there to the a at column 10.
    ASSERT_TRUE(bar->find_next());
    EXPECT_EQ(editor->selectedText(), "A"); // any case, whole words only
    bar->match_case()->setChecked(true);
    ASSERT_TRUE(bar->find_next());
    int l1 = 0, i1 = 0, l2 = 0, i2 = 0;
    editor->getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(i1, 10);
    QTest::keyClick(bar->find_field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->hasFocus());

    // Opens the same bar with its replace field. The two boxes ticked above are still ticked,
    // which is why ab and A are left alone and the count is 2, for the words at columns 10 and 21.
    QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(bar->replace_field()->isVisible());
    bar->find_field()->setText("a");
    bar->replace_field()->setText("aa");
    EXPECT_EQ(bar->replace_all(), 2); // whole word, match case: "a" twice
    EXPECT_EQ(editor->toPlainText(), "select A, aa, ab from aa");
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); // one step undoes it
    EXPECT_EQ(editor->toPlainText(), "select A, a, ab from a");

    editor->setPlainText(QStringLiteral("select 1\n").repeated(50));
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    bar->find_field()->setText("30");
    QTest::keyClick(bar->find_field(), Qt::Key_Return);
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 29);
    EXPECT_FALSE(bar->isVisible());
}

TEST(EditorAccess, AScreenReaderReadsAndWritesTheEditor) {
    Window w;
    w.editor()->setPlainText("select 1");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.editor());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "SQL");
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_TRUE(iface->state().editable);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), "select 1");
    QAccessibleEditableTextInterface* edit = iface->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    // The insertion goes through the accessibility interface and is checked in the editor, so the
    // interface has to work on the real document and not on a copy of its text.
    edit->insertText(text->characterCount(), QStringLiteral(" + 2"));
    EXPECT_EQ(w.editor()->toPlainText(), "select 1 + 2");
}

TEST_F(Editor, CompletionOffersNamesTheProgramJustMadeAndNothingInStrings) {
    // Created through the window's own run, not over a second connection, because it is the
    // program's statement that has to lead to the new names being offered.
    w.run("create table orders (order_id int, customer_name text, customer_id int)");
    ui::SqlEditor* editor = w.editor();
    // The names arrive from the worker; the window never waited for them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->completion().candidates("ord").contains("orders"); }, 5000));
    auto list_active = [&] {
        return editor->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0;
    };
    // Scintilla copies the selected item into the caller's buffer, so an item must fit in 256
    // bytes with its closing zero.
    auto current_item = [&] {
        char text[256] = {};
        editor->SendScintilla(QsciScintillaBase::SCI_AUTOCGETCURRENTTEXT, 0UL,
                              static_cast<void*>(text));
        return std::string(text);
    };
    editor->setFocus();

    // Three characters open the list by itself, shortest first; Return takes it.
    editor->setPlainText("select ");
    // Typed key by key, since it is typing that opens the list. Both customer_id and customer_name
    // match, and the shorter comes first.
    QTest::keyClicks(editor, "cus");
    ASSERT_TRUE(list_active());
    EXPECT_EQ(current_item(), "customer_id");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(list_active());
    EXPECT_EQ(editor->toPlainText(), "select customer_id");
    // With the list closed, Return is a line break.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), "select customer_id\n");

    struct Case {
        const char* what;
        const char* text;  // the cursor at its end
        const char* after; // the text after Control+Space (and Tab when a list opens)
        bool list;
    };
    // A single candidate is written at once and no list opens; customer_ after the table's name
    // fits two columns, so there a list does open and Tab takes the shorter one.
    const Case cases[] = {
        {"one candidate goes in at once", "select customer_n", "select customer_name", false},
        {"a keyword, in the case typed", "SELEC", "SELECT", false},
        {"after an alias, only its table's columns", "select o.ord from orders o",
         "select o.order_id from orders o", false},
        {"after a table's name", "select orders.customer_", "select orders.customer_id", true},
        {"nothing inside a string", "select 'ord", "select 'ord", false},
        {"nothing inside a comment", "select 1 -- ord", "select 1 -- ord", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->setPlainText(c.text);
        // In the alias case the cursor belongs right after "o.ord", not at the end. The table that
        // o stands for is named after the cursor, so completion has to read the statement on both
        // sides of it.
        if (std::string(c.text).find(" from orders o") != std::string::npos)
            editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                  static_cast<unsigned long>(std::string(c.text).find(" from")));
        QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(list_active(), c.list);
        if (c.list)
            QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_EQ(editor->toPlainText().toStdString(), c.after);
    }
    // Escape closes the list and changes nothing.
    editor->setPlainText("select cust");
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(list_active());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(list_active());
    EXPECT_EQ(editor->toPlainText(), "select cust");
    // A run closes it too: the list does not stay over the editor.
    editor->setPlainText("select * from orders where cust");
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(list_active());
    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
    // Checked before the wait, so the list has to close when the run starts and not when it ends.
    EXPECT_FALSE(list_active());
    w.wait_idle();
}

TEST_F(Editor, CompletedNamesAreWrittenAsAStatementNeedsThem) {
    // Inside backquotes a doubled backquote stands for one, so the column's real name is zzc`ol.
    w.run("create table `zzt able` (`zzc``ol` int, zzplain int)");
    ui::SqlEditor* editor = w.editor();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->completion().candidates("zzt").contains("zzt able"); }, 5000));
    editor->setFocus();
    struct Case {
        const char* what;
        const char* text;
        int back; // the cursor this many characters before the end
        const char* after;
    };
    // Each prefix fits one name, so Control+Space writes it without a list. Where the user already
    // typed an opening or a closing backquote, it must not be written a second time.
    const Case cases[] = {
        {"a name with a blank", "select * from zzt", 0, "select * from `zzt able`"},
        {"a backquote inside, doubled", "select zzc", 0, "select `zzc``ol`"},
        {"a plain name as it is", "select zzp", 0, "select zzplain"},
        {"after a backquote the user opened", "select * from `zzt", 0, "select * from `zzt able`"},
        {"and closed", "select * from `zzt`", 1, "select * from `zzt able`"},
        {"after a quoted table's name", "select `zzt able`.zzc", 0, "select `zzt able`.`zzc``ol`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->setPlainText(c.text);
        // Counts bytes, which equal characters here because the texts are plain ASCII. One back
        // from the end puts the cursor before the closing backquote.
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                              static_cast<unsigned long>(std::strlen(c.text) - c.back));
        QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText().toStdString(), c.after);
    }
    // Picked from the list: "zz" offers both the table and its columns.
    editor->setPlainText("select ");
    // Typing opens a list even for a single candidate, unlike Control+Space, so this tests the
    // quoting on the path where a name is picked from the list.
    QTest::keyClicks(editor, "zzc"); // three characters open the list
    ASSERT_NE(editor->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE), 0);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText().toStdString(), "select `zzc``ol`");
    editor->setPlainText("select zz");
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(editor->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE), 0);
    QTest::keyClick(editor, Qt::Key_Tab); // the first: the shortest, zzc`ol
    EXPECT_EQ(editor->toPlainText().toStdString(), "select `zzc``ol`");
    w.run("select `zzc``ol` from `zzt able`"); // and the server takes it
    EXPECT_TRUE(w.take_dialogs().empty());
    // A name made of digits alone would be read as a number, so it needs the quotes. Accented
    // letters, digits, underscores and dollar signs may stand in a plain name.
    EXPECT_EQ(ui::Completion::as_written("123"), "`123`");
    EXPECT_EQ(ui::Completion::as_written("r\u00e9sum\u00e9_1$"), "r\u00e9sum\u00e9_1$");
}

TEST(EditorWords, TheServersOwnWordsReplaceTheBuiltInCopy) {
    Window w;
    ui::SqlEditor* editor = w.editor();
    EXPECT_TRUE(editor->completion().candidates("selec").contains("select"));
    // From here completion and colouring both have to use these lists alone: update was a built-in
    // word and is no longer offered.
    editor->set_server_words({"select", "zzkeyword"}, {"zzfunction"});
    EXPECT_EQ(editor->completion().candidates("zz"), (QStringList{"zzkeyword", "zzfunction"}));
    EXPECT_FALSE(editor->completion().candidates("upda").contains("update")); // not the server's
    // Set 1 holds the keywords and set 5 the functions, so the colours follow the same lists that
    // completion offers.
    EXPECT_STREQ(editor->lexer_of_sql()->keywords(1), "select zzkeyword");
    EXPECT_STREQ(editor->lexer_of_sql()->keywords(5), "zzfunction");
    // Loading new words must leave the keywords on the dark background.
    EXPECT_EQ(editor->lexer_of_sql()->paper(ui::SqlLexer::Keyword), ui::SqlLexer::background);
}
