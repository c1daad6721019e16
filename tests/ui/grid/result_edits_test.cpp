// Whether a result can be edited, in the real window against the real
// server: the table and its key are looked up once the result is in, and
// the result area says in one line why it is read-only.
#include "tests/support/window.h"
#include "ui/grid/result_frame.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

class ResultEditsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("redits");
        auto user = test::connect(scratch->name());
        for (const char* sql : {"create table orders (id int primary key, total int)",
                                "insert into orders values (1, 10), (2, 20)",
                                "create view big_orders as select * from orders where total > 15"})
            ASSERT_TRUE(user->execute(sql).status) << sql;
        w.connect_to(scratch->name());
    }
    ui::Result_frame* area() { return w.app().result_area(); }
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
        EXPECT_EQ(area()->edits()->target()->editable(), c.editable);
        EXPECT_EQ(area()->edit_line()->text().toStdString(), c.line);
        EXPECT_EQ(area()->edit_line()->isVisibleTo(area()), !c.line.empty());
    }
    // A statement without rows: nothing is looked up, and nothing is said.
    w.run("update orders set total = total + 1 where id = 1");
    QTest::qWait(100);
    EXPECT_FALSE(area()->edits()->target().has_value());
    EXPECT_TRUE(area()->edit_line()->text().isEmpty());
}

TEST_F(ResultEditsTest, PendingEditsStepByStepThenAppliedAsTheServerHoldsThem) {
    w.run("select id, total from orders order by id");
    ui::ResultEdits* edits = area()->edits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->target().has_value(); }, 10000));
    // Each step, and what the summary says after it.
    EXPECT_FALSE(edits->set_value(0, 1, std::string("10"))) << "the value read is no change";
    EXPECT_TRUE(edits->set_value(0, 1, std::string("11")));
    EXPECT_TRUE(edits->set_value(1, 1, std::nullopt));
    EXPECT_EQ(edits->summary().toStdString(), "2 rows changed");
    edits->remove_rows({1});
    EXPECT_EQ(edits->summary().toStdString(), "1 row changed \u00b7 1 deleted");
    EXPECT_EQ(edits->pending_value(1, 1), nullptr) << "a deleted row's change goes";
    const std::size_t added = edits->add_row();
    EXPECT_TRUE(edits->set_added_value(added, 0, std::string("3")));
    EXPECT_EQ(edits->summary().toStdString(), "1 row changed \u00b7 1 deleted \u00b7 1 added");
    // Undo to the start and redo to the end.
    int undone = 0;
    while (edits->can_undo()) {
        edits->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 5);
    EXPECT_FALSE(edits->has_pending());
    EXPECT_TRUE(edits->summary().isEmpty());
    edits->redo();
    ASSERT_NE(edits->pending_value(0, 1), nullptr);
    EXPECT_EQ(*edits->pending_value(0, 1), std::optional<std::string>("11"));
    while (edits->can_redo())
        edits->redo();
    EXPECT_TRUE(edits->deleted(1));
    // Discarding is a step too.
    edits->discard();
    EXPECT_FALSE(edits->has_pending());
    edits->undo();
    ASSERT_TRUE(edits->has_pending());
    // Applied over a connection of the test's own: the server holds the edits.
    auto user = test::connect(scratch->name());
    const auto statements =
        db::edit_statements(*edits->target(), *area()->table()->values(), edits->pending(),
                            {user->mode(), user->charset_name()});
    const db::Applied applied = db::apply_edits(*user, statements);
    ASSERT_TRUE(applied.committed) << applied.message;
    db::Outcome now = user->execute("select group_concat(id, ':', ifnull(total, '-') order by id) "
                                    "from orders");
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
    EXPECT_EQ(area()->edit_line()->text(), "1 row changed");
    // Control+Shift+0 sets NULL, Delete marks the row, Control+Z steps back.
    grid->go_to(2, 1);
    QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(edits->pending_value(1, 1), nullptr);
    EXPECT_FALSE(edits->pending_value(1, 1)->has_value());
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_TRUE(edits->deleted(1));
    EXPECT_EQ(area()->edit_line()->text(), "1 row changed \u00b7 1 deleted");
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(edits->deleted(1));
    // A read-only result: the keys do what they did before.
    w.run("select total from orders");
    ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
    area()->table()->setFocus();
    area()->table()->go_to(1, 0);
    QTest::keyClick(area()->table(), Qt::Key_F2);
    EXPECT_EQ(area()->edits()->editor(), nullptr);
    // Nor do they while the window's editing keys are off.
    area()->set_editing_keys(false);
    w.run("select id, total from orders order by id");
    ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
    area()->table()->go_to(1, 1);
    QTest::keyClick(area()->table(), Qt::Key_F2);
    EXPECT_EQ(area()->edits()->editor(), nullptr);
}
