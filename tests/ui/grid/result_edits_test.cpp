// Whether a result can be edited, in the real window against the real
// server: the table and its key are looked up once the result is in, and
// the result area says in one line why it is read-only.
#include "tests/support/window.h"
#include "ui/grid/filter_row.h"
#include "ui/grid/result_frame.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

// Runs each test against a window connected to a scratch database that holds a two-row table,
// `orders`, and a view over it. A test runs a select, waits until `edits()->target()` has a value,
// and then makes edits through ResultEdits, the grid's keys or the buttons. Dialogs are recorded
// instead of shown, so a test sets the answers beforehand and reads back what was asked. What
// counts in the end is read from the server over a separate connection. Grid rows count the column
// names as row 0, while the row numbers given to ResultEdits start at the first data row.
class ResultEditsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("redits");
        auto user = test::connect(scratch->name());
        // The order matters: the view selects from `orders`, so the table must exist first. Of the
        // two rows only the one with total 20 passes the view's condition.
        for (const char* sql : {"create table orders (id int primary key, total int)",
                                "insert into orders values (1, 10), (2, 20)",
                                "create view big_orders as select * from orders where total > 15"})
            ASSERT_TRUE(user->execute(sql).status) << sql;
        // A fatal failure inside a called function ends only that function. The macro makes SetUp
        // stop as well, so that no test body runs on a window without a connection.
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    ui::Result_frame* area() { return w.app().result_area(); }
    // Runs `select` and waits until its table and key are known; the grid
    // has the focus.
    void run_editable(const char* select) {
        w.run(select);
        // The target is empty until the lookup has finished. This ASSERT returns only from the
        // helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
        area()->table()->setFocus();
    }
    // F2 on a cell: its one-line editor, or none.
    QLineEdit* edit_cell(std::size_t row, std::size_t column) {
        // Row and column are those of the grid, so row 1 is the first data row.
        area()->table()->go_to(row, column);
        QTest::keyClick(area()->table(), Qt::Key_F2);
        // The cast gives null both when no editor opened and when the editor is of another kind,
        // so callers check the result before they type into it.
        return qobject_cast<QLineEdit*>(area()->edits()->editor());
    }
    // Declared before the window, and so destroyed after it: members go in reverse order, and the
    // window is gone before the scratch database object is. It is a pointer because it is made
    // only in SetUp, after the server check.
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST_F(ResultEditsTest, TheResultAreaSaysWhyAResultIsReadOnly) {
    struct Case {
        const char* sql;
        bool editable;
        std::string line;
    };
    const std::string db = scratch->name();
    // An editable result has an empty line, and the others give the exact reason. The last case
    // shows that the key may stand in any column and that a WHERE does not matter; the one before
    // it holds the key but is still read-only because of its computed column.
    const Case cases[] = {
        {"select * from orders", true, ""},
        {"select total from orders", false,
         "read-only: the result does not hold the primary key of " + db + ".orders"},
        {"select * from big_orders", false, "read-only: " + db + ".big_orders is a view"},
        {"select id, total * 2 as twice from orders", false,
         "read-only: twice is not a column of a table"},
        {"select total, id from orders where id = 2", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        w.run(QString::fromUtf8(c.sql));
        // A read-only result gets a target too, one that carries the reason, so this wait ends for
        // both kinds of case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
        EXPECT_EQ(area()->edits()->target()->editable(), c.editable);
        EXPECT_EQ(area()->edit_line()->text().toStdString(), c.line);
        // isVisibleTo asks whether the line would show if the area did, so the answer depends on
        // the line and what lies between it and the area, not on the state of the window.
        EXPECT_EQ(area()->edit_line()->isVisibleTo(area()), !c.line.empty());
        // What a screen reader reads is the reason itself.
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(area()->edit_line());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(QAccessible::Name).toStdString(), c.line);
        EXPECT_TRUE(area()->filter_toggle()->isVisibleTo(area()));
    }
    // With the filter row open, its count and the line are both readable.
    w.run("select total from orders");
    ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
    QTest::mouseClick(area()->filter_toggle(), Qt::LeftButton);
    ui::FilterRow* filter = area()->filter_row();
    ASSERT_TRUE(filter->isVisible());
    QTest::keyClicks(filter->field(0), ">0");
    QTest::keyClick(filter->field(0), Qt::Key_Return);
    // The count stays empty until the filter has been worked out, so its text is the sign that the
    // row is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filter->count_line()->text().isEmpty(); }, 10000));
    QCoreApplication::processEvents(); // the row's layout, once its margins changed
    const QLabel* count = filter->count_line();
    // The label sits inside the filter row, so its corner is mapped to the area's coordinates
    // before the two are compared. The line's geometry() is relative to its own parent, so the
    // comparison holds only while that parent is the area.
    const QRect counted(count->mapTo(area(), QPoint(0, 0)), count->size());
    const QRect said = area()->edit_line()->geometry();
    EXPECT_TRUE(area()->edit_line()->isVisibleTo(area()));
    EXPECT_FALSE(counted.intersects(said))
        << "count at " << counted.x() << "+" << counted.width() << ", the line at " << said.x();
    filter->close_row();
    // A statement without rows: nothing is looked up, nothing is said, and
    // there is nothing to filter.
    w.run("update orders set total = total + 1 where id = 1");
    // There is no event to wait for when nothing is to happen. The pause gives a lookup started by
    // mistake the time to show itself.
    QTest::qWait(100);
    EXPECT_FALSE(area()->edits()->target().has_value());
    EXPECT_TRUE(area()->edit_line()->text().isEmpty());
    EXPECT_FALSE(area()->filter_toggle()->isVisibleTo(area()));
}

TEST_F(ResultEditsTest, ADoubleClickOnApplyAsksOnceAndAddsTheRowOnce) {
    const std::string db = scratch->name();
    ASSERT_TRUE(test::connect(db)
                    ->execute("create table notes (id int auto_increment primary key, body "
                              "varchar(20))")
                    .status);
    // The table is empty, so the result has no data rows and the added row is the only one there
    // is to apply.
    w.run("select * from notes");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    edits->add_row();
    // The first number counts the added rows, not the rows of the result. The id is left unset, so
    // the server assigns it.
    ASSERT_TRUE(edits->set_added_value(0, 1, std::string("once")));
    // Taking the dialogs also empties the record, so what is counted below comes from the apply
    // alone.
    w.take_dialogs();
    // Both presses are queued before the first opens its dialog, whose
    // event loop then delivers the second.
    w.dialogs.while_confirming = [] { QCoreApplication::processEvents(); };
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    w.dialogs.while_confirming = nullptr;
    w.wait_idle();
    const auto shown = w.take_dialogs();
    // A second press that got through would have left a second confirm here.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "confirm");
    auto check = test::connect(db);
    // One cell tells both what was written and how often: a row added twice would read
    // `once,once`.
    db::Outcome rows = check->execute("select group_concat(body) from notes");
    ASSERT_TRUE(rows.status);
    EXPECT_EQ(rows.rows().cell(1, 0), "once");
    // Edits are frozen while an apply runs, and the freeze must be lifted when it ends, or the
    // result could not be changed again.
    EXPECT_FALSE(edits->frozen());
}

TEST_F(ResultEditsTest, AnAccessiblePressOfApplyReturnsBeforeItsDialog) {
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
    w.take_dialogs();
    // The confirm will be declined, so the test is about when the dialog opens and nothing reaches
    // the server.
    w.dialogs.answers = {false};
    QAccessibleInterface* apply = QAccessible::queryAccessibleInterface(area()->apply_button());
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(apply->actionInterface(), nullptr);
    // doAction is a plain call, so a dialog opened inside it would hold the caller, here standing
    // in for a screen reader, until the dialog was closed. The press must only queue the work.
    apply->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(w.take_dialogs().empty()) << "the press returned first";
    // Returning to the event loop lets the queued press run, and only now may the dialog appear.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    const auto shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "confirm");
    EXPECT_TRUE(edits->has_pending()) << "cancelled at the statements";
}

// Works on the edits without keys or buttons: first the steps and their summaries, then undo, redo
// and discard, and last the statements built from the edits, run without the window's own apply.
TEST_F(ResultEditsTest, PendingEditsStepByStepThenAppliedAsTheServerHoldsThem) {
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    // Each step, and what the summary says after it.
    EXPECT_FALSE(edits->set_value(0, 1, std::string("10"))) << "the value read is no change";
    EXPECT_TRUE(edits->set_value(0, 1, std::string("11")));
    // std::nullopt stands for NULL. A pending NULL is therefore a pointer to an empty optional,
    // while a null pointer from pending_value means that the cell has no change at all.
    EXPECT_TRUE(edits->set_value(1, 1, std::nullopt));
    EXPECT_EQ(edits->summary().toStdString(), "2 rows changed");
    // Row 1 already has a change. Marked deleted, it moves from the one count to the other, so the
    // summary goes from two changed to one changed and one deleted.
    edits->remove_rows({1});
    EXPECT_EQ(edits->summary().toStdString(), "1 row changed \u00b7 1 deleted");
    EXPECT_EQ(edits->pending_value(1, 1), nullptr) << "a deleted row's change goes";
    // add_row returns the index of the row among the added ones, which is what set_added_value
    // expects.
    const std::size_t added = edits->add_row();
    EXPECT_TRUE(edits->set_added_value(added, 0, std::string("3")));
    EXPECT_EQ(edits->summary().toStdString(), "1 row changed \u00b7 1 deleted \u00b7 1 added");
    // Undo to the start and redo to the end.
    int undone = 0;
    while (edits->can_undo()) {
        edits->undo();
        ++undone;
    }
    // Five steps: the 11, the NULL, the deletion, the new row and its id. The attempt to set the
    // value already there was refused and left no step.
    EXPECT_EQ(undone, 5);
    EXPECT_FALSE(edits->has_pending());
    EXPECT_TRUE(edits->summary().isEmpty());
    edits->redo();
    // A single redo brings back only the first step, the 11 in row 0.
    ASSERT_NE(edits->pending_value(0, 1), nullptr);
    EXPECT_EQ(*edits->pending_value(0, 1), std::optional<std::string>("11"));
    while (edits->can_redo())
        edits->redo();
    EXPECT_TRUE(edits->deleted(1));
    // Discarding is a step too.
    edits->discard();
    EXPECT_FALSE(edits->has_pending());
    // Undoing the discard brings the whole set of edits back at once, and the statements below are
    // built from it.
    edits->undo();
    ASSERT_TRUE(edits->has_pending());
    // Applied over a connection of the test's own: the server holds the edits.
    auto user = test::connect(scratch->name());
    // The mode and character set are those of the session that runs the statements, so the text is
    // written for the connection that will read it.
    const auto statements =
        db::edit_statements(*edits->target(), *area()->table()->values(), edits->pending(),
                            {user->mode(), user->charset_name()});
    const db::Applied applied = db::apply_edits(*user, statements);
    ASSERT_TRUE(applied.committed) << applied.message;
    // Joining with a NULL gives NULL, and group_concat skips NULLs. Without the ifnull a row whose
    // total is NULL would vanish from the list instead of reading `3:-`.
    db::Outcome now = user->execute("select group_concat(id, ':', ifnull(total, '-') order by id) "
                                    "from orders");
    // Row 1 was changed from 10 to 11, row 2 deleted, and row 3 added with only its id, so its
    // total is the column's default, NULL. Row 0 of the outcome holds the names, so the value is
    // in row 1.
    EXPECT_EQ(now.rows().cell(1, 0), "1:11,3:-");
}

TEST_F(ResultEditsTest, TheKeysEditInPlaceAndOnlyWhereTheRowsCanBeChanged) {
    area()->set_editing_keys(true);
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ui::ResultGrid* grid = area()->table();
    grid->setFocus();
    grid->go_to(1, 1); // the first data row's total
    // F2 opens the value; Escape leaves it as it was.
    QTest::keyClick(grid, Qt::Key_F2);
    // The editor is fetched anew each time it opens, since closing it leaves editor() null.
    auto* line = qobject_cast<QLineEdit*>(edits->editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "10");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(edits->editor(), nullptr);
    EXPECT_FALSE(edits->has_pending());
    // Typing starts with what is typed; Enter keeps it.
    QTest::keyClicks(grid, "4");
    line = qobject_cast<QLineEdit*>(edits->editor());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "2");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_NE(edits->pending_value(0, 1), nullptr);
    EXPECT_EQ(*edits->pending_value(0, 1), std::optional<std::string>("42"));
    // For an editable result the line that otherwise gives the read-only reason shows the summary
    // of the edits.
    EXPECT_EQ(area()->edit_line()->text(), "1 row changed");
    // Control+Shift+0 sets NULL, Delete marks the row, Control+Z steps back.
    grid->go_to(2, 1);
    QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(edits->pending_value(1, 1), nullptr);
    // The change is there but holds no string: a pending NULL, not a cell without a change.
    EXPECT_FALSE(edits->pending_value(1, 1)->has_value());
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_TRUE(edits->deleted(1));
    EXPECT_EQ(area()->edit_line()->text(), "1 row changed \u00b7 1 deleted");
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(edits->deleted(1));
    // A read-only result (the edits discarded when asked): the keys do what
    // they did before.
    w.dialogs.choices_made.push_back(1);
    w.run("select total from orders");
    ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
    area()->table()->setFocus();
    area()->table()->go_to(1, 0);
    QTest::keyClick(area()->table(), Qt::Key_F2);
    EXPECT_EQ(area()->edits()->editor(), nullptr);
    // Nor do they while the window's editing keys are off.
    area()->set_editing_keys(false);
    // The same select opened an editor earlier in this test, so if none opens now it is because of
    // the switch and not the result.
    w.run("select id, total from orders order by id");
    ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
    area()->table()->go_to(1, 1);
    QTest::keyClick(area()->table(), Qt::Key_F2);
    EXPECT_EQ(area()->edits()->editor(), nullptr);
}

namespace {

// What the table holds, seen from a connection of the test's own.
std::string server_rows(const std::string& database) {
    auto user = test::connect(database);
    db::Outcome now = user->execute("select group_concat(id, ':', ifnull(total, '-') order by id) "
                                    "from orders");
    // Row 1 is read only if there is one beyond the names. The question mark matches no expected
    // list, so a failed query shows up as a mismatch in the calling test.
    return now.status && now.rows().row_count() > 1 ? std::string(now.rows().cell(1, 0)) : "?";
}

bool has_entry_starting(const QStringList& entries, const QString& start) {
    // Only the start is compared, so a caller can look for an entry without spelling out all its
    // statements.
    for (const QString& e : entries)
        if (e.startsWith(start))
            return true;
    return false;
}

} // namespace

TEST_F(ResultEditsTest, AnApplyShowsItsStatementsThenTheRowsAsTheServerHoldsThem) {
    const std::string db = scratch->name();
    // The server changes what is written: the grid shows what it holds.
    ASSERT_TRUE(test::connect(db)
                    ->execute("create trigger tenfold before update on orders for each row "
                              "set new.total = new.total * 10")
                    .status);
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
    edits->remove_rows({1});
    ASSERT_TRUE(area()->apply_button()->isVisibleTo(area()));
    EXPECT_EQ(area()->apply_button()->accessibleName(), "apply changes");
    EXPECT_EQ(area()->discard_button()->accessibleName(), "discard changes");
    // Cancelled at the statements: nothing runs, the edits stay.
    w.take_dialogs();
    // One answer for each press of the button below: the first confirm is declined, the second
    // accepted.
    w.dialogs.answers = {false, true};
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    EXPECT_TRUE(edits->has_pending());
    EXPECT_EQ(server_rows(db), "1:10,2:20");
    // Confirmed: deleted, then updated, in one transaction.
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    // The deletion comes first although the change was made first. Each WHERE names the values as
    // they were read as well as the key, so `id` = 1 AND `total` = 10 finds nothing if someone has
    // changed the row since.
    const std::string statements =
        "1 row changed \u00b7 1 deleted in " + db +
        ".orders: these statements run in one transaction, and nothing is applied unless each "
        "finds the row as it was read\n"
        "DELETE FROM `" +
        db +
        "`.`orders` WHERE `id` = 2 AND `total` = 20\n"
        "UPDATE `" +
        db + "`.`orders` SET `total` = 11 WHERE `id` = 1 AND `total` = 10";
    const std::vector<test::RecordingDialogs::Shown> expected = {
        {"confirm", "apply changes", statements}, {"confirm", "apply changes", statements}};
    EXPECT_EQ(w.take_dialogs(), expected);
    // The statement wrote 11 and the trigger made it 110. The grid must then show 110 too, which
    // proves the row was read back rather than filled in from the edit.
    EXPECT_EQ(server_rows(db), "1:110");
    EXPECT_FALSE(edits->has_pending());
    EXPECT_FALSE(edits->can_undo()) << "what was applied is not undone in the grid";
    ASSERT_NE(edits->applied_value(0, 1), nullptr);
    EXPECT_EQ(*edits->applied_value(0, 1), std::optional<std::string>("110"));
    EXPECT_TRUE(edits->removed(1));
    EXPECT_FALSE(edits->set_value(1, 1, std::string("5"))) << "a deleted row is out of reach";
    EXPECT_FALSE(area()->apply_button()->isVisibleTo(area()));
    EXPECT_EQ(w.state().run_status->text().toStdString(),
              "applied to " + db + ".orders: 1 row changed \u00b7 1 deleted");
    EXPECT_TRUE(has_entry_starting(w.state().history.prev_commands_list(),
                                   QStringLiteral("START TRANSACTION;\nDELETE FROM")));
    // A later edit is checked against what the server then held: Control+Shift+A
    // applies it, once when pressed twice.
    ASSERT_TRUE(edits->set_value(0, 1, std::string("5")));
    area()->table()->setFocus();
    QTest::keyClick(area()->table(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(area()->table(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    w.wait_idle();
    EXPECT_EQ(server_rows(db), "1:50");
    EXPECT_EQ(w.take_dialogs().size(), 1u) << "the statements, and no error";
}

TEST_F(ResultEditsTest, ARowChangedMeanwhileIsMarkedAndNothingIsApplied) {
    const std::string db = scratch->name();
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
    ASSERT_TRUE(edits->set_value(1, 1, std::string("21")));
    // Row 2 now holds 99 while the result still says 20, so the update that looks for 20 will find
    // no row.
    ASSERT_TRUE(test::connect(db)->execute("update orders set total = 99 where id = 2").status);
    w.take_dialogs();
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    const auto shown = w.take_dialogs();
    // The confirm with the statements, then the error.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, "error");
    EXPECT_EQ(shown[1].message,
              "row 2 (id = 2) was changed on the server since it was read: nothing was applied");
    EXPECT_TRUE(edits->failed(1));
    // The failed row is data row 1, and the grid counts the names as row 0, so it is at 2.
    EXPECT_EQ(area()->table()->current_row(), 2u) << "the row is brought into view";
    EXPECT_FALSE(edits->failed(0));
    EXPECT_EQ(edits->summary().toStdString(), "2 rows changed");
    // Row 1 had a valid change of its own, yet it still reads 10: one row that cannot be found
    // holds back the whole set. The 99 is the other session's.
    EXPECT_EQ(server_rows(db), "1:10,2:99");
    // Control+Shift+D discards them.
    area()->table()->setFocus();
    QTest::keyClick(area()->table(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(edits->has_pending());
}

// Tries four ways of leaving a result with pending edits, each with all three answers, which makes
// twelve rounds. Every round first puts back the window, the connection and the rows that the one
// before may have changed.
TEST_F(ResultEditsTest, EditsAreAppliedOrDiscardedOrKeptBeforeAnythingDropsThem) {
    const std::string db = scratch->name();
    test::ScratchDatabase elsewhere("redits_other");
    // The values are passed on as the index of the chosen button, so their order must stay that of
    // the question: apply, discard, cancel.
    enum Choice { apply, discard, cancel };
    struct Way {
        const char* name;
        std::function<void()> take;    // the way out
        std::function<bool()> went_on; // it happened
    };
    // Each way pairs an action with a check that it took place. The lambdas hold references to the
    // test's locals and are used only within it.
    const Way ways[] = {
        {"a run", [&] { w.run("select 'next'"); },
         [&] { return w.table()->cell_text(1, 0) == "next"; }},
        {"a script",
         [&] {
             w.editor()->setPlainText("select 'next';");
             w.editor()->setFocus();
             QTest::keyClick(w.editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
             w.wait_idle();
         },
         [&] { return w.table()->cell_text(1, 0) == "next"; }},
        {"a connect elsewhere",
         [&] {
             w.click("find_dbs");
             ui::CaptionCombo* choose = w.combo("choose_db");
             choose->pick(int(choose->choices().indexOf(QString::fromStdString(elsewhere.name()))));
             w.click("connect");
         },
         [&] { return w.state().user_db->database() == elsewhere.name(); }},
        {"closing the window", [&] { w.app().close(); }, [&] { return !w.app().isVisible(); }},
    };
    for (const Way& way : ways)
        for (const Choice choice : {apply, discard, cancel}) {
            SCOPED_TRACE(std::string(way.name) + ", choice " + std::to_string(int(choice)));
            // A round that closed the window or connected elsewhere leaves it so. Both are undone
            // here, before the result is fetched again.
            if (!w.app().isVisible())
                w.app().show();
            if (w.state().user_db->database() != db) {
                ASSERT_NO_FATAL_FAILURE(w.connect_to(db));
            }
            // Gives 10 and 20 again, whatever an earlier apply wrote.
            ASSERT_TRUE(test::connect(db)->execute("update orders set total = id * 10").status);
            w.run("select id, total from orders order by id");
            ui::ResultEdits* edits = area()->edits();
            ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
            ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
            w.take_dialogs();
            w.dialogs.choices_made = {int(choice)};
            way.take();
            w.wait_idle();
            const auto shown = w.take_dialogs();
            // Other dialogs may be recorded as well, such as the confirm of an apply, so the
            // question is found by its kind and not by its place.
            const auto asked = std::find_if(shown.begin(), shown.end(),
                                            [](const auto& d) { return d.kind == "choose"; });
            ASSERT_NE(asked, shown.end());
            EXPECT_EQ(asked->message, "1 row changed in " + db +
                                          ".orders: not applied yet. Apply them, discard "
                                          "them, or cancel? [apply/discard/cancel]");
            // Applying and discarding both let the action go on; only cancel stops it.
            EXPECT_EQ(way.went_on(), choice != cancel);
            EXPECT_EQ(server_rows(db), choice == apply ? "1:11,2:20" : "1:10,2:20");
            if (choice == cancel) {
                // The pointer from before the action is used again only after a cancel, once it is
                // known that the area still has the same object.
                EXPECT_EQ(area()->edits(), edits);
                EXPECT_TRUE(edits->has_pending()) << "kept";
                // Otherwise the next round's own connect or run would meet these edits and ask
                // about them.
                edits->discard();
            }
        }
}

TEST_F(ResultEditsTest, ALostConnectionLosesNoEditsAndTheApplyGoesOnItsOwnConnection) {
    const std::string db = scratch->name();
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
    // Ends the window's session from outside, by its id on the server, while the edits are
    // pending.
    ASSERT_TRUE(test::connect(db)
                    ->execute("kill " + std::to_string(w.state().user_db->connection_id()))
                    .status);
    EXPECT_TRUE(edits->has_pending());
    // The apply opens a session of its own with the same login.
    w.take_dialogs();
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    const auto shown = w.take_dialogs();
    // Just the confirm: the lost session must not surface as an error of the apply.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "confirm");
    EXPECT_EQ(server_rows(db), "1:11,2:20");
    EXPECT_FALSE(edits->has_pending());
}

TEST_F(ResultEditsTest, AddedRowsFollowTheResultAndShowTheirIdOnceApplied) {
    const std::string db = scratch->name();
    ASSERT_TRUE(test::connect(db)
                    ->execute("create table notes (id int auto_increment primary key, body "
                              "varchar(20) not null default 'blank', made int default 7)")
                    .status);
    ASSERT_TRUE(test::connect(db)->execute("insert into notes values (1, 'first', 1)").status);
    w.run("select * from notes order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ui::ResultGrid* grid = area()->table();
    grid->setFocus();
    // Control+Insert: a row after the last, its first cell current, every column DEFAULT.
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
    // The names, the one row of the result and the new row.
    ASSERT_EQ(grid->row_count(), 3u);
    EXPECT_EQ(grid->current_row(), 2u);
    // data_row turns a grid row into the number that ResultEdits uses: grid row 2 is row 1, right
    // after the result's only row, 0.
    EXPECT_EQ(grid->data_row(2), std::optional<std::size_t>(1));
    // No pending value means that the column is left out of the INSERT, so the server fills in its
    // default.
    EXPECT_EQ(edits->pending_value(1, 0), nullptr);
    grid->go_to(2, 1);
    QTest::keyClicks(grid, "h"); // the editor opens, and takes the rest
    ASSERT_NE(edits->editor(), nullptr);
    QTest::keyClicks(edits->editor(), "ello");
    QTest::keyClick(edits->editor(), Qt::Key_Tab); // kept, and on to the next column
    EXPECT_EQ(edits->editor(), nullptr);
    EXPECT_EQ(grid->current_column(), 2u);
    ASSERT_NE(edits->pending_value(1, 1), nullptr);
    EXPECT_EQ(*edits->pending_value(1, 1), std::optional<std::string>("hello"));
    // A second one, deleted again with Delete; then a third left to its defaults.
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(grid->row_count(), 4u);
    // An added row is not on the server, so Delete takes it out of the grid instead of marking it.
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(grid->row_count(), 3u);
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(edits->summary().toStdString(), "2 added");
    // Sorted, the added rows stay at the end.
    grid->go_to(1, 1);
    QTest::keyClick(grid, Qt::Key_F6);
    // Sorting finishes later, and the rows may be counted only when the order is settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area()->ordering(); }, 10000));
    EXPECT_EQ(grid->row_count(), 4u);
    EXPECT_EQ(grid->data_row(3), std::optional<std::size_t>(2));
    w.take_dialogs();
    QTest::keyClick(&w.app(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    w.wait_idle();
    const auto shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    // Only the columns that were given a value are named. The row left alone has none, hence the
    // empty lists, which make the server use a default for each column.
    EXPECT_TRUE(shown[0].message.ends_with("\nINSERT INTO `" + db +
                                           "`.`notes` (`body`) VALUES ('hello')\nINSERT INTO `" +
                                           db + "`.`notes` () VALUES ()"))
        << shown[0].message;
    // Read back by the ids the server gave, with its defaults.
    EXPECT_EQ(edits->inserted(), 2u);
    EXPECT_FALSE(edits->has_pending());
    EXPECT_EQ(grid->row_count(), 4u);
    // The ids go on from the existing 1, so the new rows get 2 and 3. `blank` and 7 are defaults
    // that were never typed, so they can only have been read back from the server.
    const std::vector<std::pair<std::size_t, std::vector<const char*>>> rows = {
        {1, {"2", "hello", "7"}}, {2, {"3", "blank", "7"}}};
    for (const auto& [row, cells] : rows)
        for (std::size_t c = 0; c < cells.size(); ++c) {
            ASSERT_NE(edits->applied_value(row, c), nullptr) << row << "," << c;
            EXPECT_EQ(*edits->applied_value(row, c), std::optional<std::string>(cells[c]));
        }
    // A row added earlier is changed like any other.
    ASSERT_TRUE(edits->set_value(1, 1, std::string("changed")));
    QTest::keyClick(&w.app(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    w.wait_idle();
    db::Outcome now = test::connect(db)->execute("select body from notes where id = 2");
    EXPECT_EQ(now.rows().cell(1, 0), "changed");
    // An added row the server refuses is marked, and stays to be corrected.
    edits->add_row();
    // added_row(0) gives the row number of the first row still pending. It is no longer 1, because
    // the two rows applied before now come ahead of it. The id 1 is already taken.
    ASSERT_TRUE(edits->set_value(edits->added_row(0), 0, std::string("1")));
    w.take_dialogs();
    QTest::keyClick(area()->table(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    w.wait_idle();
    const auto refused = w.take_dialogs();
    ASSERT_EQ(refused.size(), 2u);
    // The message counts new rows from 1, so added row 0 is `new row 1`.
    EXPECT_EQ(refused[1].message, "new row 1: ERROR 1062 (23000): Duplicate entry '1' for key "
                                  "'PRIMARY': nothing was applied");
    EXPECT_TRUE(edits->failed(edits->added_row(0)));
    EXPECT_EQ(edits->summary().toStdString(), "1 added");
}

TEST_F(ResultEditsTest, AResultThatFailedPartWayIsEditableForTheRowsItHolds) {
    // The subquery fails at the second row: the first came, and is kept.
    w.run("select id, total from orders where if(id > 1, (select 1 union select 2), 1)");
    ASSERT_EQ(w.table()->row_count(), 2u) << "the names and the row that came";
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    EXPECT_TRUE(edits->target()->editable()) << edits->target()->read_only;
    ASSERT_TRUE(edits->set_value(0, 1, std::string("12")));
    w.take_dialogs();
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    // The row that never arrived is untouched; only the one that came could be changed.
    EXPECT_EQ(server_rows(scratch->name()), "1:12,2:20");
}

TEST_F(ResultEditsTest, EscapeStopsAnApplyAndNothingIsApplied) {
    const std::string db = scratch->name();
    // The second row's update waits in a trigger until it is stopped.
    ASSERT_TRUE(test::connect(db)
                    ->execute("create trigger slow before update on orders for each row "
                              "set new.total = new.total + sleep(if(new.id = 2, 30, 0))")
                    .status);
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ASSERT_TRUE(edits->set_value(0, 1, std::string("11")));
    ASSERT_TRUE(edits->set_value(1, 1, std::string("21")));
    w.take_dialogs();
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    // The check below needs a session of its own, since the one that applies is busy in the
    // trigger.
    auto watcher = test::connect(db);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until the server is really inside the second update, so that Escape meets a
            // running statement. The pattern is tied to the start of the text, so this query,
            // which begins with `select`, does not count itself.
            db::Outcome list = watcher->execute(
                "select count(*) from information_schema.processlist where info like "
                "'UPDATE `" +
                db + "`.`orders`%id` = 2%'");
            return list.status && list.rows().cell(1, 0) == "1";
        },
        10000));
    // While it runs, the edits are frozen: neither the key nor the button
    // discards them, nor does undo.
    QTest::keyClick(&w.app(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(area()->discard_button()->isEnabled());
    // Called directly as well, since the freeze must hold in the edits themselves and not only in
    // the key and the button.
    edits->discard();
    edits->undo();
    EXPECT_TRUE(edits->has_pending());
    EXPECT_EQ(edits->summary().toStdString(), "2 rows changed");
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    // The limit is longer than elsewhere but shorter than the 30 seconds of the sleep, so an apply
    // that was not stopped could not pass for one that was.
    w.wait_idle(20000);
    const auto shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, "error");
    EXPECT_TRUE(shown[1].message.ends_with(": nothing was applied")) << shown[1].message;
    EXPECT_TRUE(edits->has_pending());
    // Had the first row's update been kept when the second was stopped, this would read
    // `1:11,2:20`.
    EXPECT_EQ(server_rows(db), "1:10,2:20");
}

TEST_F(ResultEditsTest, EveryRowOfABigResultIsMarkedDeletedAtOnce) {
    // seq_1_to_200000 is a table of MariaDB's Sequence engine that yields the numbers without
    // storing them.
    ASSERT_TRUE(test::connect(scratch->name())
                    ->execute("create table many (id int primary key) select seq as id from "
                              "seq_1_to_200000")
                    .status);
    w.run("select id from many");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    ui::ResultGrid* grid = area()->table();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Delete); // each row once, not each against the others
    EXPECT_EQ(edits->summary().toStdString(), "200,000 deleted");
    // Rows count from 0, so this is the last one.
    EXPECT_TRUE(edits->deleted(199999));
    // One undo clears all of them: the deletion of a whole selection is a single step.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(edits->has_pending());
}

// A value longer than a line editor keeps by default (32,767 characters) is
// edited whole: text, and bytes as their hex digits.
TEST_F(ResultEditsTest, ALongValueIsEditedWhole) {
    const std::string db = scratch->name();
    auto user = test::connect(db);
    // The text is 4000 times 10 characters and the three of `END`, 40003 in all. The 20000 bytes
    // become 40000 hex digits. Both are beyond the limit, and the mark at the end would be lost if
    // the text were cut.
    for (const char* sql :
         {"create table longv (id int primary key, v longtext, b longblob)",
          "insert into longv values (1, concat(repeat('abcdefghij', 4000), 'END'), "
          "repeat(X'41', 20000))"})
        ASSERT_TRUE(user->execute(sql).status) << sql;
    ASSERT_NO_FATAL_FAILURE(run_editable("select * from longv"));
    QLineEdit* line = edit_cell(1, 1); // v, kept as it is
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().size(), 40003);
    QTest::keyClick(line, Qt::Key_Return);
    line = edit_cell(1, 2); // b, one byte taken off its end
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().size(), 40000);
    QTest::keyClick(line, Qt::Key_End);
    // Two digits make one byte, so it takes two presses to go from 20000 bytes to 19999.
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Return);
    w.dialogs.answers = {true};
    QTest::mouseClick(area()->apply_button(), Qt::LeftButton);
    w.wait_idle();
    // The bytes are compared as a whole, not just counted. The text was opened and closed with
    // Enter but not altered, so it must still have its full length and its end.
    const db::Outcome now =
        user->execute("select length(v), right(v, 3), length(b), b = repeat(X'41', 19999) "
                      "from longv");
    ASSERT_TRUE(now.status);
    EXPECT_EQ(now.rows().cell(1, 0), "40003");
    EXPECT_EQ(now.rows().cell(1, 1), "END");
    EXPECT_EQ(now.rows().cell(1, 2), "19999");
    EXPECT_EQ(now.rows().cell(1, 3), "1");
}

// A BIT value wider than its column is refused where it is typed, the
// editor left open with it, rather than written cut to the bits that fit.
TEST_F(ResultEditsTest, ABitValueWiderThanItsColumnIsRefusedWhereItIsTyped) {
    auto user = test::connect(scratch->name());
    for (const char* sql :
         {"create table bits (id int primary key, b bit(64))", "insert into bits values (1, 1)"})
        ASSERT_TRUE(user->execute(sql).status) << sql;
    ASSERT_NO_FATAL_FAILURE(run_editable("select * from bits"));
    ui::ResultEdits* edits = area()->edits();
    QLineEdit* line = edit_cell(1, 1);
    ASSERT_NE(line, nullptr);
    // Nine bytes in hex: a 01 followed by eight zero bytes. The leading 1 is bit 65, one more than
    // the column holds.
    line->setText("010000000000000000");
    QTest::keyClick(line, Qt::Key_Return);
    // The very same editor is still open with the text in it, so the value can be corrected
    // without typing it again.
    EXPECT_EQ(edits->editor(), line);
    EXPECT_EQ(line->text(), "010000000000000000");
    EXPECT_FALSE(edits->has_pending());
    EXPECT_TRUE(area()->edit_line()->text().contains(
        "a BIT(64) holds 64 bits: X'010000000000000000' needs 65"))
        << area()->edit_line()->text().toStdString();
    // Nor does an added row take one.
    QTest::keyClick(line, Qt::Key_Escape);
    edits->add_row();
    // The length is given because the text contains zero bytes, at which a plain conversion would
    // stop. With the top byte ff all nine bytes count, 72 bits in all.
    EXPECT_FALSE(edits->set_added_value(0, 1, std::string("\xff\0\0\0\0\0\0\0\x01", 9)));
    // The refusal concerns that one value only: the same added row still takes a valid id.
    EXPECT_TRUE(edits->set_added_value(0, 0, std::string("2")));
    const db::Outcome now = user->execute("select hex(b) from bits");
    ASSERT_TRUE(now.status);
    EXPECT_EQ(now.rows().cell(1, 0), "1");
}
