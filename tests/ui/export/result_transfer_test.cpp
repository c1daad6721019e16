// Selecting, copying and saving in the real window against the real server.
#include "tests/support/transfer.h"
#include "tests/support/window.h"
#include "ui/export/result_transfer.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::read_file;
using test::small_result;
using test::wait_transfer;
using test::Window;

namespace {

// The centre of a cell, in the table's own coordinates.
QPoint cell_point(ui::ResultGrid* grid, std::size_t row, std::size_t column) {
    // Turns content coordinates into widget ones: the view's corner plus the margin, less what is
    // scrolled away, plus the cell's offset and half its size. A cell scrolled out of view gives a
    // point outside the view, so callers pick cells that are showing.
    const ui::GridGeometry& g = grid->geometry();
    const int x = grid->viewport_rect().left() + ui::ResultGrid::margin -
                  grid->horizontal_bar()->value() + g.column_left(column) +
                  g.column_width(column) / 2;
    // Row tops can outgrow an int in a long result, so the narrowing to int waits until the scroll
    // position has been taken off.
    const auto y = grid->viewport_rect().top() + ui::ResultGrid::margin -
                   grid->vertical_bar()->value() + g.row_top(row) + g.row_height(row) / 2;
    return {x, static_cast<int>(y)};
}

// Sends a press and a release at the cell's centre. A plain click starts a new one-cell selection,
// and with Shift it stretches the selection from the cell clicked before.
void click_cell(ui::ResultGrid* grid, std::size_t row, std::size_t column,
                Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(grid, Qt::LeftButton, mods, cell_point(grid, row, column));
}

// The clipboard is shared by the whole process and keeps its text between steps, so a copy that
// runs on the thread has to be waited for before this is read.
std::string clipboard() {
    return QGuiApplication::clipboard()->text().toStdString();
}

// Both corners are included and row 0 is the row of names: range(1, 0, 1, 0) is the single first
// value, range(0, 2, 2, 2) the whole third column of a two-row result.
ui::CellRange range(std::size_t top, std::size_t left, std::size_t bottom, std::size_t right) {
    return {top, left, bottom, right};
}

} // namespace

TEST(Selection, MouseAndKeysPickRectanglesAndCopyTakesThem) {
    REQUIRE_SERVER();
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
    w.run(small_result);
    ui::ResultGrid* grid = w.table();
    // Two rows of values and the row of names.
    ASSERT_EQ(grid->row_count(), 3u);
    EXPECT_FALSE(grid->selection());

    click_cell(grid, 1, 0);
    EXPECT_EQ(grid->selection(), range(1, 0, 1, 0));
    EXPECT_TRUE(grid->hasFocus());
    click_cell(grid, 2, 1, Qt::ShiftModifier);
    EXPECT_EQ(grid->selection(), range(1, 0, 2, 1));
    // The clipboard is read with no wait in between, so a copy this small has to be finished when
    // the key press returns.
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "1\tx\n4\t\"y\tz\"\n"); // no names: no column is whole

    // A drag from one cell to another.
    QTest::mousePress(grid, Qt::LeftButton, {}, cell_point(grid, 2, 2));
    // Built by hand so that the event carries the left button as held while no button changes,
    // which is how Qt describes a drag.
    QMouseEvent move(QEvent::MouseMove, cell_point(grid, 1, 1),
                     grid->mapToGlobal(cell_point(grid, 1, 1)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, cell_point(grid, 1, 1));
    // The drag ran up and to the left, from (2, 2) to (1, 1), yet the range comes back with its
    // top left corner first.
    EXPECT_EQ(grid->selection(), range(1, 1, 2, 2));

    // A column's name picks the column, with its name on the first line.
    click_cell(grid, 0, 2);
    EXPECT_EQ(grid->selection(), range(0, 2, 2, 2));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // The NULL in the first row becomes an empty line, so the lines still match the rows.
    EXPECT_EQ(clipboard(), "c\n\n6\n");
    click_cell(grid, 0, 0, Qt::ShiftModifier);
    EXPECT_EQ(grid->selection(), range(0, 0, 2, 2));

    // Keys: arrows move, Shift extends sideways, Control+Home and End jump.
    click_cell(grid, 1, 1);
    QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid->selection(), range(1, 1, 1, 2));
    // Without Shift the selection collapses and moves on from its moving end, not from where it
    // began: from (1, 2) down to (2, 2).
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->selection(), range(2, 2, 2, 2));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->selection(), range(0, 0, 0, 0));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->selection(), range(2, 2, 2, 2));
    // The result is shorter than a page, so the move stops at the row of names and keeps its
    // column.
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(grid->selection(), range(0, 2, 0, 2));

    // Shift+Up stays the recall key, even in the table.
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.editor()->toPlainText().toStdString(), small_result);
    EXPECT_EQ(grid->selection(), range(0, 2, 0, 2));

    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selection(), range(0, 0, 2, 2));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "a\tb\tc\n1\tx\t\n4\t\"y\tz\"\t6\n");

    w.run("select 1");
    EXPECT_FALSE(grid->selection()); // a new result clears it
}

TEST(Selection, TheContextMenuCopiesInEveryFormAndAHugeSelectionIsOneRectangle) {
    REQUIRE_SERVER();
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
    w.run(small_result);
    ui::ResultGrid* grid = w.table();
    click_cell(grid, 1, 0);
    click_cell(grid, 2, 2, Qt::ShiftModifier);

    // Declared after the window and so destroyed before it, while the menu's parent still exists.
    // A QObject deleted first leaves its parent's list, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(w.app().transfer().make_menu(&w.app()));
    // Runs a menu entry by its object name and returns what the clipboard then holds. The wait
    // comes before the read because a copy may still be running when trigger() returns.
    auto trigger = [&](const char* name) {
        auto* action = menu->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(action, nullptr) << name;
        // EXPECT does not end the lambda, and ASSERT cannot be used in one that returns a value,
        // so a missing entry is stepped over here.
        if (action)
            action->trigger();
        wait_transfer(w.app().transfer());
        return clipboard();
    };
    EXPECT_EQ(trigger("copy"), "1\tx\t\n4\t\"y\tz\"\t6\n");
    // The selection starts at row 1, below the names, so this form has to add them itself; the
    // plain copy above leaves them out.
    EXPECT_EQ(trigger("copy_names"), "a\tb\tc\n1\tx\t\n4\t\"y\tz\"\t6\n");
    // The tab needs no quotes here, since commas separate the fields; in the tab-separated forms
    // the same value is quoted.
    EXPECT_EQ(trigger("copy_csv"), "a,b,c\r\n1,x,\r\n4,y\tz,6\r\n");
    EXPECT_EQ(trigger("copy_json"),
              "[\n{\"a\":1,\"b\":\"x\",\"c\":null},\n{\"a\":4,\"b\":\"y\\tz\",\"c\":6}\n]\n");
    EXPECT_EQ(trigger("copy_sql"),
              "INSERT INTO `tb_name` (`a`, `b`, `c`) VALUES (1, 'x', NULL);\n"
              "INSERT INTO `tb_name` (`a`, `b`, `c`) VALUES (4, 'y\tz', 6);\n");
    for (const char* name : {"copy", "copy_names", "copy_csv", "copy_json", "copy_sql", "save"})
        EXPECT_FALSE(menu->findChild<QAction*>(QLatin1String(name))->text().isEmpty()) << name;

    // 300,000 x 8 cells: selected at once, copied on the thread with the
    // window answering, and whole.
    w.run("select seq, seq, seq, seq, seq, seq, seq, seq from seq_1_to_300000");
    ASSERT_EQ(grid->row_count(), 300001u);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selection(), range(0, 0, 300000, 7));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // Checked straight after the key, before the wait below lets the copy finish.
    EXPECT_TRUE(w.app().transfer().busy());
    EXPECT_TRUE(w.app().findChild<QLabel*>("transfer_status")->text().startsWith("copying"));
    ASSERT_TRUE(wait_transfer(w.app().transfer()));
    const QString copied = QGuiApplication::clipboard()->text();
    // 300,000 rows and the line of names, which is there because Control+A selects from row 0.
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 300001);
    EXPECT_TRUE(
        copied.endsWith("300000\t300000\t300000\t300000\t300000\t300000\t300000\t300000\n"));
}

TEST(Save, ControlSWritesTheFileTheDialogNamesInItsFormat) {
    REQUIRE_SERVER();
    QTemporaryDir dir;
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));

    // Nothing to save before a query.
    QTest::keyClick(w.editor(), Qt::Key_S, Qt::ControlModifier);
    // Taking the dialog also empties the list, so the count of three further down covers only the
    // saves.
    ASSERT_EQ(w.take_dialogs().size(), 1u);

    w.run(small_result);
    struct Case {
        QString path, filter;
        const char* file; // the name written
        const char* text;
    };
    // The extension typed decides the format, even against the filter, as c.jsonl shows; a name
    // without one, as b, gets the extension of its filter.
    const Case cases[] = {
        {dir.filePath("a.csv"), "", "a.csv", "a,b,c\r\n1,x,\r\n4,y\tz,6\r\n"},
        {dir.filePath("b"), ui::save_filters().at(1), "b.tsv", "a\tb\tc\n1\tx\t\n4\t\"y\tz\"\t6\n"},
        {dir.filePath("c.jsonl"), "CSV (*.csv)", "c.jsonl",
         "{\"a\":1,\"b\":\"x\",\"c\":null}\n{\"a\":4,\"b\":\"y\\tz\",\"c\":6}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Queued before the key press, because the file dialog takes its answer from this list
        // while the key is being handled.
        w.dialogs.save_paths.push_back(ui::save_target(c.path, c.filter));
        QTest::keyClick(w.editor(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(wait_transfer(w.app().transfer()));
        EXPECT_EQ(read_file(dir.filePath(c.file)).toStdString(), c.text);
    }
    EXPECT_EQ(w.take_dialogs().size(), 3u); // the three file dialogs, no error

    // A cancelled dialog saves nothing.
    QTest::keyClick(w.editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w.app().transfer().busy());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(Save, AFailureIsReportedAndAStoppedSaveLeavesNoFile) {
    REQUIRE_SERVER();
    QTemporaryDir dir;
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
    w.run(small_result);

    // A folder that cannot exist: the system's text in a dialog, the result kept.
    QFile blocker(dir.filePath("file"));
    // A plain file stands where the path needs a folder, which fails for root too, unlike a folder
    // without write permission.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = dir.filePath("file/result.csv");
    // True says only that the save was started; its failure shows in the result of the wait.
    EXPECT_TRUE(w.app().transfer().save(bad, ui::ExportFormat::csv));
    EXPECT_FALSE(wait_transfer(w.app().transfer()));
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "error");
    // Only the start is compared, because what follows is the system's own wording.
    EXPECT_TRUE(dialogs[0].message.starts_with("the result could not be saved to " +
                                               bad.toStdString() + ": "))
        << dialogs[0].message;
    EXPECT_EQ(w.table()->row_count(), 3u);

    // Escape during a save: no file, no temporary file, and a word on why.
    w.run("select seq, repeat('x', 100) from seq_1_to_300000");
    const QString path = dir.filePath("stopped.csv");

    ASSERT_TRUE(w.app().transfer().save(path, ui::ExportFormat::csv));
    QTest::keyClick(w.editor(), Qt::Key_Escape);

    EXPECT_FALSE(wait_transfer(w.app().transfer()));
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"file"});
    EXPECT_EQ(w.app().findChild<QLabel*>("transfer_status")->text(),
              "save stopped; no file was written");
}

TEST(Save, AMillionRowCsvReadsBackAsTheCommandLineClientPrintsIt) {
    REQUIRE_SERVER();
#ifdef _WIN32
    GTEST_SKIP() << "compares with the command-line client and Python of Linux, which a "
                    "Windows program cannot start";
#endif
    test::ScratchDatabase scratch("million");
    // Each awkward value has its own period, so they meet in many combinations. Row 70 has a NULL
    // amount (70 % 10 = 0) and the quoted note (70 % 7 = 0), but a plain multi (70 % 13 = 5) and
    // '=1+1' in uni (70 % 11 = 4).
    const std::string create =
        "create table big as select seq as id, concat('name ', seq) as name, "
        "if(seq % 10 = 0, null, seq * 1.5) as amount, "
        "if(seq % 7 = 0, 'with, comma \"quote\"', 'plain') as note, "
        "if(seq % 13 = 0, concat('line', char(10 using utf8mb4), 'break\\ttab'), 'x') as multi, "
        "date_add('2020-01-01', interval seq % 1000 day) as day, seq / 3e0 as ratio, "
        "if(seq % 11 = 0, 'caf\xc3\xa9 \xf0\x9f\x98\x80', '=1+1') as uni "
        "from seq_1_to_1000000";
    ASSERT_TRUE(test::connect(scratch.name())->execute(create).status);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    // Used by the window and by the script; the order by gives both the same sequence of rows to
    // compare.
    const char* select = "select * from big order by id";
    {
        Window w;
        w.edit("charset_db")->setText("utf8mb4"); // the emoji needs four bytes
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
        w.run(select);
        ASSERT_EQ(w.table()->row_count(), 1000001u);
        ASSERT_TRUE(w.app().transfer().save(path, ui::ExportFormat::csv));
        ASSERT_TRUE(wait_transfer(w.app().transfer()));
        EXPECT_TRUE(w.take_dialogs().empty());
    }
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, where the command-line client looks for it, and
    // is added to the inherited variables so that python3 is still found on the path.
    env.insert("MYSQL_PWD", QString::fromUtf8(default_password));
    python.setProcessEnvironment(env);
    python.start("python3", {SQLPANE_SOURCE_DIR "/tests/ui/export/compare_csv.py", path,
                             QString::fromStdString(scratch.name()), select});
    // Five minutes in milliseconds; the default of 30 seconds could be too short for a million
    // rows.
    ASSERT_TRUE(python.waitForFinished(300000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().toStdString(), "1000000 rows and their names agree\n");
}

// A name the dialog returned without an extension gets one afterwards: a
// file of that final name is asked about, never replaced unasked.
TEST(Save, NeverReplacesAFileItDidNotAskAbout) {
    REQUIRE_SERVER();
    QTemporaryDir dir;
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
    w.run(small_result);
    const QString csv = ui::save_filters().at(0), jsonl = ui::save_filters().at(2);
    // exists puts an old file at the final name, answer is the reply waiting for a question, asked
    // says whether the question must come, and replaced whether the old text must be gone.
    struct Case {
        const char* typed;
        QString filter;
        const char* written;
        bool exists, answer;
        bool asked, replaced;
    };
    // The ".v2" is no known format, so report.v2 becomes report.v2.csv and is asked about. For
    // confirmed.csv the waiting answer is no and the file is still replaced, which shows that no
    // second question was put.
    const Case cases[] = {
        {"report", csv, "report.csv", true, false, true, false},
        {"report", csv, "report.csv", true, true, true, true},
        {"x", jsonl, "x.jsonl", true, false, true, false},
        {"report.v2", csv, "report.v2.csv", true, false, true, false},
        {"fresh", csv, "fresh.csv", false, false, false, true},
        // The name the dialog itself confirmed: it asked already.
        {"confirmed.csv", jsonl, "confirmed.csv", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.written);
        const QString path = dir.filePath(c.written);
        // The first two cases share report.csv, so each starts from a known state.
        QFile::remove(path);
        if (c.exists) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        w.dialogs.save_paths.push_back(ui::save_target(dir.filePath(c.typed), c.filter));
        w.dialogs.answers.push_back(c.answer);
        QTest::keyClick(w.editor(), Qt::Key_S, Qt::ControlModifier);
        // The result is not checked, because a refused replacement has no save to succeed.
        wait_transfer(w.app().transfer());
        const auto dialogs = w.take_dialogs();
        // The file dialog comes first and the question second; the assertion also guards the
        // dialogs[1] below.
        ASSERT_EQ(dialogs.size(), c.asked ? 2u : 1u);
        if (c.asked) {
            EXPECT_EQ(dialogs[1].message,
                      std::string(c.written) + " already exists. Do you want to replace it?");
        }
        // A case that asks nothing leaves its answer in the queue, where it would reply to the
        // next case's question.
        w.dialogs.answers.clear();
        EXPECT_EQ(read_file(path) != "old", c.replaced) << read_file(path).toStdString();
    }
}
