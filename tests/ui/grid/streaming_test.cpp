// Results shown while they arrive, in the real window against the real
// server: what the grid shows meanwhile is what it shows at the end, and a
// fetch that ends early keeps what arrived, marked as incomplete.
#include "tests/support/window.h"
#include "ui/database_calls.h"
#include "ui/export/result_export.h"
#include "ui/grid/result_grid.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

using namespace sqlpane;
using test::Window;

namespace {

class Streaming : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("streaming");
        w = std::make_unique<Window>();
        ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
        w->run("select 'old' as kept");
        w->take_lines();
    }
    void start(const QString& sql) {
        w->start(sql);
        ASSERT_TRUE(w->app().calls().busy());
    }

    // What the grid showed while rows arrived: the text of every cell in
    // view at each look (going to the last row now and then, as a user
    // following the rows would), and whether a column ever got narrower.
    struct Seen {
        std::map<std::pair<std::size_t, std::size_t>, QString> cells;
        bool streamed = false;
        bool narrowed = false;
        int ends = 0, ends_missed = 0; // Control+End presses, and those that missed the end
    };
    Seen watch(const QString& sql) {
        Seen seen;
        start(sql);
        ui::ResultGrid* grid = w->table();
        std::vector<int> widths;
        QElapsedTimer since_end;
        since_end.start();
        while (w->app().calls().busy()) {
            QTest::qWait(5);
            if (!grid->streaming())
                continue;
            seen.streamed = true;
            if (seen.ends == 0 || since_end.elapsed() > 100) {
                QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
                since_end.restart();
                // The last row that has arrived, in view: all of it, or its
                // top when it is taller than the view.
                const QRect last = grid->cell_rect(grid->current_row(), 0);
                const QRect view = grid->viewport_rect();
                const bool shown = last.height() > view.height()
                                       ? last.top() >= view.top() - ui::ResultGrid::margin &&
                                             last.top() <= view.top() + ui::ResultGrid::margin
                                       : last.bottom() <= view.bottom() + ui::ResultGrid::margin;
                seen.ends_missed += grid->current_row() + 1 != grid->row_count() || !shown;
                ++seen.ends;
            }
            const ui::GridGeometry& g = grid->geometry();
            for (std::size_t c = 0; c < grid->column_count(); ++c) {
                if (c < widths.size() && g.column_width(c) < widths[c])
                    seen.narrowed = true;
                widths.resize(std::max(widths.size(), c + 1));
                widths[c] = g.column_width(c);
            }
            const std::int64_t top = grid->vertical_bar()->value();
            const std::size_t first = g.row_at(top);
            const std::size_t last = g.row_at(top + grid->viewport_rect().height());
            for (std::size_t r = first; r <= last && r < grid->row_count(); ++r)
                for (std::size_t c = 0; c < grid->column_count(); ++c)
                    seen.cells[{r, c}] = grid->cell_text(r, c);
        }
        return seen;
    }

    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<Window> w;
};

} // namespace

TEST_F(Streaming, WhatIsShownWhileRowsArriveIsWhatIsShownAtTheEnd) {
    struct Case {
        const char* shape;
        QString sql;
        std::size_t rows; // data rows
        bool long_enough_to_watch;
    };
    const Case cases[] = {
        {"short values", "select seq from seq_1_to_300000", 300000, true},
        {"sentences",
         "select seq, concat('Customer order #', lpad(seq, 7, '0'), ' shipped to Warehouse "
         "Avenue, Toronto') as s from seq_1_to_200000",
         200000, true},
        {"wide text",
         "select seq, repeat(concat('word', seq % 10, ' '), 40) as w "
         "from seq_1_to_100000",
         100000, true},
        {"line breaks", "select seq, concat('first ', seq, '\\nsecond') as b from seq_1_to_200000",
         200000, true},
        {"CJK",
         QString::fromUtf8("select seq, repeat('中文字', 1 + seq % 5) as c "
                           "from seq_1_to_200000"),
         200000, true},
        {"one 16 MB value",
         "select seq, if(seq = 2, repeat('y', 16 * 1024 * 1024), 'small') as v from seq_1_to_3", 3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::size_t history = w->state().history.prev_commands_list().size();
        const Seen seen = watch(c.sql);
        ui::ResultGrid* grid = w->table();
        EXPECT_TRUE(w->take_dialogs().empty());
        if (c.long_enough_to_watch) {
            EXPECT_TRUE(seen.streamed);
            EXPECT_GT(seen.cells.size(), 0u);
            EXPECT_GT(seen.ends, 0);
        }
        EXPECT_FALSE(seen.narrowed);
        EXPECT_EQ(seen.ends_missed, 0) << seen.ends;
        EXPECT_FALSE(grid->streaming());
        EXPECT_TRUE(grid->note().isEmpty());
        ASSERT_EQ(grid->row_count(), c.rows + 1);
        std::size_t differ = 0;
        for (const auto& [at, text] : seen.cells)
            differ += grid->cell_text(at.first, at.second) != text;
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(grid->cell_text(c.rows, 0), QString::number(c.rows));
        // What a run that succeeds leaves, once it has ended.
        EXPECT_EQ(w->state().history.prev_commands_list().size(), history + 1);
        EXPECT_FALSE(w->take_lines().empty());
    }
}

TEST_F(Streaming, AFailureKeepsTheRowsThatArrivedOrTheOldResultWhenNoneDid) {
    struct Case {
        const char* what;
        QString sql;
        bool rows_arrive;
    };
    const Case cases[] = {
        {"an error at row 150,000",
         "select seq, if(seq < 150000, seq, (select 1 union select 2)) as v "
         "from seq_1_to_200000",
         true},
        {"an error at the first row",
         "select seq, (select 1 union select 2) as v from seq_1_to_200000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->run("select 'old' as kept");
        w->take_lines();
        const std::size_t history = w->state().history.prev_commands_list().size();
        w->run(c.sql);
        const auto dialogs = w->take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_NE(dialogs[0].message.find("1242"), std::string::npos) << dialogs[0].message;
        ui::ResultGrid* grid = w->table();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->streaming(); }));
        if (c.rows_arrive) {
            const std::size_t kept = grid->row_count() - 1;
            ASSERT_GT(kept, 0u);
            EXPECT_LT(kept, 150000u);
            EXPECT_EQ(grid->cell_text(kept, 0), QString::number(kept));
            EXPECT_EQ(grid->note(), QStringLiteral("stopped after ") +
                                        QLocale(QLocale::English).toString(qulonglong(kept)) +
                                        QStringLiteral(" rows"));
        } else {
            EXPECT_EQ(grid->cell_text(1, 0), "old");
            EXPECT_TRUE(grid->note().isEmpty());
        }
        EXPECT_EQ(w->state().history.prev_commands_list().size(), history);
        EXPECT_TRUE(w->take_lines().empty());
    }
}

// A result spilled to the cache folder copies and saves exactly as one held
// in memory; a folder that cannot take it keeps the rows so far, and says
// that the statement itself completed.
TEST_F(Streaming, ASpilledResultExportsAsOneInMemoryAndAFolderThatFailsKeepsTheRows) {
    QTemporaryDir dir;
    const std::string cache = dir.filePath("cache").toStdString();
    const QString sql = "select seq, repeat(char(65 + seq % 26), 90 + seq % 30) as v, "
                        "if(seq % 7 = 0, null, seq / 3) as n from seq_1_to_200000";
    auto user = w->state().user_db;
    user->set_spill({8u << 20, cache});
    w->run(sql);
    EXPECT_TRUE(w->take_dialogs().empty());
    auto spilled = w->table()->values();
    ASSERT_GT(spilled->spilled_bytes(), 0u);
    user->set_spill({SIZE_MAX, ""});
    w->run(sql);
    const auto held = w->table()->values();
    ASSERT_EQ(held->spilled_bytes(), 0u);
    for (auto format : {ui::ExportFormat::tsv, ui::ExportFormat::csv, ui::ExportFormat::json_lines,
                        ui::ExportFormat::sql_insert}) {
        const std::string a = ui::export_text(ui::ExportJob::whole(spilled, format));
        const std::string b = ui::export_text(ui::ExportJob::whole(held, format));
        EXPECT_GT(a.size(), 20u << 20);
        EXPECT_TRUE(a == b) << static_cast<int>(format);
    }

    // Once nothing shows the spilled result, its file is gone from the
    // process: no mapping of it is left (where the system lists them), and
    // no file in the cache folder (on Windows, where it has a name).
    auto spill_mapped = [&] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return (maps.open(QIODevice::ReadOnly) &&
                maps.readAll().contains(QByteArray::fromStdString(cache))) ||
               !QDir(QString::fromStdString(cache)).entryList(QDir::Files).isEmpty();
    };
    EXPECT_TRUE(spill_mapped());
    {
        const auto last = std::move(spilled); // the test held the last reference
    }
    EXPECT_FALSE(spill_mapped());

    // A plain file where the folder should be.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    user->set_spill({8u << 20, dir.filePath("plain/cache").toStdString()});
    w->take_lines();
    const std::size_t history = w->state().history.prev_commands_list().size();
    w->run(sql);
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    ui::ResultGrid* grid = w->table();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->streaming(); }));
    const std::size_t kept = grid->row_count() - 1;
    EXPECT_GT(kept, 1000u);
    EXPECT_LT(kept, 200000u);
    const QString shown = QLocale(QLocale::English).toString(qulonglong(kept));
    // The statement ran to its end and was committed: only the showing fell short.
    EXPECT_EQ(dialogs[0].message,
              "the statement completed and was committed; only the first " + shown.toStdString() +
                  " of its 200,000 rows could be kept: the result is larger "
                  "than memory and " +
                  dir.filePath("plain/cache").toStdString() + " cannot be made: Not a directory");
    EXPECT_EQ(grid->note(), "only the first " + shown + " of 200,000 rows are kept");
    EXPECT_EQ(grid->cell_text(kept, 0), QString::number(kept));
    EXPECT_EQ(w->state().history.prev_commands_list().size(), history + 1);
    EXPECT_TRUE(w->app().findChild<QLabel*>("run_status")->text().startsWith("200000 rows in set"))
        << w->app().findChild<QLabel*>("run_status")->text().toStdString();
}
