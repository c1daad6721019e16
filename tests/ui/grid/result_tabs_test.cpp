// Every result a run produces, in the real window against the real server:
// a CALL's result sets and a script's statements each get a tab with their
// own table, and a failure keeps the results before it.
#include "tests/support/window.h"
#include "ui/grid/result_grid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

// Runs CALLs and scripts in the window and checks the tabs they leave: their number, titles,
// contents, and which one is in view. SetUp creates the table and procedures over a separate
// connection before the window connects. run sends the SQL either as a single statement or as a
// script from the editor and returns once the window is idle, so the tabs can then be read
// directly. Expected contents come from server_text, which puts the query to the server on a
// connection of its own and formats the rows like the table's text.
class ResultTabs : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("tabs");
        auto user = test::connect(scratch->name());
        // Each string goes to the server as one statement, so the semicolons inside the procedure
        // bodies need no delimiter change. then_fails can be created although its table doesn't
        // exist, because the name is looked up when the procedure runs.
        for (const char* sql : {
                 "create table t (id int primary key, name varchar(20))",
                 "insert into t values (1, 'one'), (2, 'two'), (3, NULL)",
                 "create procedure two() begin select id, name from t order by id; "
                 "select count(*) as n from t; end",
                 "create procedure then_fails() begin select 'first' as f; "
                 "select * from no_such_table; end",
             })
            ASSERT_TRUE(user->execute(sql).status) << sql;
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    ui::Result_frame* area() { return w.app().result_area(); }
    // Read from the tab bar itself, so the list is empty when a lone result has no tabs.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int i = 0; i < area()->tabs()->count(); ++i)
            out.push_back(area()->tabs()->tabText(i).toStdString());
        return out;
    }
    // What the server gives for `sql`, as the table shows it.
    std::vector<std::string> server_text(const std::string& sql) {
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        EXPECT_TRUE(outcome.status) << (outcome.status ? "" : outcome.error());
        std::vector<std::string> out;
        const db::Rows& rows = outcome.rows();
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            std::string line;
            for (std::size_t c = 0; c < rows.column_count(); ++c) {
                if (c)
                    line += '|';
                line += rows.is_null(r, c) ? std::string_view("NULL") : rows.cell(r, c);
            }
            out.push_back(line);
        }
        return out;
    }
    // As a script (Control+Shift+Enter) or as one statement call (Control+Q).
    void run(bool script, const char* sql) {
        if (!script)
            return w.run(QString::fromUtf8(sql));
        // Replaces whatever the editor held, so the script is exactly this text. The focus and the
        // key press then go the way a user's would.
        w.editor()->setPlainText(QString::fromUtf8(sql));
        w.editor()->setFocus();
        QTest::keyClick(w.editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        w.wait_idle();
    }
    QString status() { return w.app().findChild<QLabel*>("run_status")->text(); }
    // Declared before w, so the window is destroyed before the database it is connected to.
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST_F(ResultTabs, EachResultOfARunHasATabOfItsOwn) {
    struct Case {
        const char* what;
        bool script;
        const char* sql;
        std::vector<std::string> titles;
        std::vector<std::string> queries; // what each tab holds, as the server gives it
        const char* status;
    };
    // Tabs are numbered by result, not by statement: the update returns no rows and gets no tab,
    // so four statements leave three tabs. The plain select comes last to show that the tab bar
    // goes away again after runs that needed it.
    const Case cases[] = {
        {"a CALL of two result sets",
         false,
         "call two()",
         {"1 \u00b7 call two() \u00b7 3 rows", "2 \u00b7 call two() \u00b7 1 row"},
         {"select id, name from t order by id", "select count(*) as n from t"},
         "2 results \u00b7 4 rows in set"},
        {"a script of three selects and an update",
         true,
         "select id from t where id < 3 order by id;\nupdate t set name = 'x' where id = 3;\n"
         "select name from t where id = 3;\nselect 'a much longer statement than a tab title "
         "holds, cut at its first words' as long_one",
         {"1 \u00b7 select id from t where id < 3 order by id \u00b7 2 rows",
          "2 \u00b7 select name from t where id = 3 \u00b7 1 row",
          "3 \u00b7 select 'a much longer statement than a tab\u2026 \u00b7 1 row"},
         {"select id from t where id < 3 order by id", "select 'x' as name",
          "select 'a much longer statement than a tab title holds, cut at its first words' as "
          "long_one"},
         "4 statements ran \u00b7 1 row affected"},
        {"one result again", false, "select name from t where id = 1", {}, {}, "1 row in set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.script, c.sql);
        EXPECT_TRUE(w.take_dialogs().empty());
        // Compares the beginning alone, so anything the status line adds after these words doesn't
        // matter.
        EXPECT_TRUE(status().startsWith(QString::fromUtf8(c.status))) << status().toStdString();
        EXPECT_EQ(titles(), c.titles);
        if (c.titles.empty()) { // as a single result always showed: no tab bar
            EXPECT_TRUE(area()->tabs()->isHidden());
            EXPECT_EQ(area()->result_count(), 1);
            EXPECT_EQ(test::table_text(w.table()), server_text("select name from t where id = 1"));
            continue;
        }
        EXPECT_FALSE(area()->tabs()->isHidden());
        // An ASSERT, because the loop below uses the tab's number as an index into the queries.
        ASSERT_EQ(area()->result_count(), int(c.queries.size()));
        // The last is in view, and each tab holds its own result.
        EXPECT_EQ(w.table(), area()->result(area()->result_count() - 1));
        EXPECT_EQ(area()->tabs()->currentIndex(), area()->result_count() - 1);
        for (int i = 0; i < area()->result_count(); ++i)
            EXPECT_EQ(test::table_text(area()->result(i)), server_text(c.queries[std::size_t(i)]))
                << "tab " << i + 1;
        // Standard output has each result, in order.
        const auto lines = w.take_lines();
        // A line that starts with "[[" is counted as the start of one result, so call two() must
        // give two of them.
        std::size_t results_written = 0;
        for (const std::string& line : lines)
            results_written += line.starts_with("[[") ? 1 : 0;
        EXPECT_EQ(results_written, c.queries.size());
    }
}

TEST_F(ResultTabs, EachTabKeepsItsOwnViewAndTheKeysActOnTheOneShown) {
    w.run("call two()");
    ASSERT_EQ(area()->result_count(), 2);
    // The first tab: a cell chosen there stays chosen while the second is looked at.
    area()->tabs()->setCurrentIndex(0);
    EXPECT_EQ(w.table(), area()->result(0));
    // Row 2, column 1 is the name 'two', since row 0 holds the column names.
    w.table()->select(2, 1);
    area()->tabs()->setCurrentIndex(1);
    EXPECT_EQ(w.table(), area()->result(1));
    EXPECT_FALSE(w.table()->selection());
    // Selecting everything in the second table must leave the first table's single cell as it was,
    // which a shared selection would not.
    w.table()->select_all();
    area()->tabs()->setCurrentIndex(0);
    ASSERT_TRUE(w.table()->selection());
    EXPECT_EQ(*w.table()->selection(), (ui::CellRange{2, 1, 2, 1}));
    // Copy acts on the tab in view.
    w.table()->setFocus();
    QTest::keyClick(w.table(), Qt::Key_C, Qt::ControlModifier);
    QTest::qWait(50);
    // Just the one cell from the first tab and a line end. Had the copy gone to the second tab,
    // where everything is selected, the text would differ.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "two\n");
}

TEST_F(ResultTabs, AFailureKeepsTheResultsBeforeItAndMarksTheFailingOne) {
    struct Case {
        const char* what;
        bool script;
        const char* sql;
        std::vector<std::string> titles;
        std::vector<std::string> first; // the first tab's text
    };
    // The failing statement gets a tab of its own after the results that succeeded. The script
    // stops there, so select 'never' has neither a tab nor a second dialog.
    const Case cases[] = {
        {"a CALL whose second result set fails",
         false,
         "call then_fails()",
         {"1 \u00b7 call then_fails() \u00b7 1 row", "2 \u00b7 call then_fails() \u00b7 failed"},
         {"f", "first"}},
        {"a script whose third statement fails",
         true,
         "select 'a' as s;\nselect 'b' as s;\nselect * from no_such_table;\nselect 'never'",
         {"1 \u00b7 select 'a' as s \u00b7 1 row", "2 \u00b7 select 'b' as s \u00b7 1 row",
          "3 \u00b7 select * from no_such_table \u00b7 failed"},
         {"s", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.script, c.sql);
        const auto dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_NE(dialogs[0].message.find("doesn't exist"), std::string::npos);
        EXPECT_EQ(titles(), c.titles);
        ASSERT_EQ(area()->result_count(), int(c.titles.size()));
        EXPECT_EQ(test::table_text(area()->result(0)), c.first);
        // The failing one is in view and says why.
        EXPECT_EQ(w.table(), area()->result(area()->result_count() - 1));
        // A result that failed before any rows has a single row, and its first cell holds the
        // error in place of a column name.
        ASSERT_EQ(w.table()->row_count(), 1u);
        EXPECT_NE(w.table()->cell_text(0, 0).toStdString().find("doesn't exist"),
                  std::string::npos);
    }
}

// The subquery gives two rows where one value is needed, but it is evaluated only once seq reaches
// 3000. The rows before that are sent normally, and the error then ends a result that is already
// partly shown.
TEST_F(ResultTabs, ALaterResultThatFailsPartWayKeepsTheRowsThatCame) {
    // The error comes at row 3,000, once the rows before it were sent; the
    // script's results come faster than the grid's timer looks at them.
    run(true, "select 'a' as s;\nselect seq from seq_1_to_100000 "
              "where if(seq < 3000, true, (select 1 union select 2))");
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("more than 1 row"), std::string::npos);
    ASSERT_EQ(area()->result_count(), 2);
    EXPECT_EQ(w.table(), area()->result(1));
    // How many rows arrived before the error isn't fixed, so this asks just for more than the
    // names row.
    ASSERT_GT(w.table()->row_count(), 1u);
    EXPECT_EQ(w.table()->cell_text(0, 0), QStringLiteral("seq"));
    EXPECT_EQ(w.table()->cell_text(1, 0), QStringLiteral("1"));
    const std::string title = titles().at(1);
    // With rows to keep, the title ends in "incomplete" and not in "failed", the ending for a
    // result that has none.
    EXPECT_TRUE(title.ends_with("incomplete")) << title;
}
