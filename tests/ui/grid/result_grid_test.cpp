#include "tests/support/server.h"
#include "ui/grid/grid_accessible.h"
#include "ui/grid/result_frame.h"
#include "ui/palette.h"
#include "ui/window_input.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace sqlpane;
using sqlpane::ui::ResultGrid;

namespace {

// A window with a label above the result area, like the real one.
struct GridWindow {
    QWidget window;
    QLabel* outside = new QLabel(QStringLiteral("somewhere else"));
    ui::Result_frame* frame = new ui::Result_frame;
    ui::WindowInput input{&window, frame->table()};

    GridWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(outside);
        layout->addWidget(frame);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, ui::colours::window_background);
        window.setPalette(p);
        window.setAutoFillBackground(true);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ResultGrid* grid() { return frame->table(); }
};

db::Rows texts(std::size_t rows, std::size_t columns, const std::string& value = "v") {
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns, value));
    return db::Rows::from_texts(cells);
}

void reset(ResultGrid* grid, db::Rows rows) {
    const std::size_t r = rows.row_count(), c = rows.column_count();
    grid->reset(std::move(rows), r, c);
}

} // namespace

TEST(ResultGrid, StartsAsOneBlankCellWithNoScrollbar) {
    GridWindow w;
    EXPECT_EQ(w.frame->size(), QSize(1400, 500));
    EXPECT_EQ(w.grid()->row_count(), 1u);
    EXPECT_EQ(w.grid()->column_count(), 1u);
    EXPECT_EQ(w.grid()->cell_text(0, 0), QString());
    EXPECT_FALSE(w.grid()->vertical_bar()->isVisible());
    EXPECT_FALSE(w.grid()->horizontal_bar()->isVisible());
}

TEST(ResultGrid, ScrollbarsFollowEachResultsOverflow) {
    GridWindow w;
    struct Case {
        const char* what;
        std::size_t rows, columns;
        std::string value;
        bool vertical, horizontal;
    };
    const Case cases[] = {
        {"fits", 5, 4, "short", false, false},
        {"tall", 200, 3, "v", true, false},
        {"wide", 3, 30, std::string(40, 'w'), false, true},
        {"both", 300, 30, std::string(40, 'w'), true, true},
        {"fits again", 2, 2, "v", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(w.grid(), texts(c.rows, c.columns, c.value));
        EXPECT_EQ(w.grid()->vertical_bar()->isVisible(), c.vertical);
        EXPECT_EQ(w.grid()->horizontal_bar()->isVisible(), c.horizontal);
        const QSize content = w.grid()->content_size();
        const QRect view = w.grid()->viewport_rect();
        EXPECT_EQ(content.height() > view.height(), c.vertical);
        EXPECT_EQ(content.width() > view.width(), c.horizontal);
        // The scrollable region covers the whole new result.
        EXPECT_EQ(w.grid()->vertical_bar()->maximum(),
                  std::max(0, content.height() - view.height()));
        EXPECT_EQ(w.grid()->horizontal_bar()->maximum(),
                  std::max(0, content.width() - view.width()));
    }
}

TEST(ResultGrid, ResetShowsExactlyTheCountsItIsGiven) {
    GridWindow w;
    w.grid()->reset(db::Rows::from_texts({{"a", "b"}, {"c", ""}}), 3, 3);
    EXPECT_EQ(w.grid()->row_count(), 3u);
    EXPECT_EQ(w.grid()->column_count(), 3u);
    EXPECT_EQ(w.grid()->cell_text(1, 0), "c");
    EXPECT_EQ(w.grid()->cell_text(1, 1), QString()); // the empty text is blank
    EXPECT_EQ(w.grid()->cell_text(2, 2), QString()); // no such value: blank
    EXPECT_FALSE(w.grid()->cell_is_null(2, 2));

    w.grid()->reset(db::Rows::from_texts({{"a", "b"}, {"c", "d"}}), 1, 1);
    EXPECT_EQ(w.grid()->column_count(), 1u);
    EXPECT_EQ(w.grid()->cell_text(0, 1), QString()); // beyond the column count
}

TEST(ResultGrid, CornersOfTheOutlineAreRoundedByTheCornerCells) {
    GridWindow w;
    struct Case {
        std::size_t rows, columns;
        bool top_left, top_right, bottom_left, bottom_right;
    };
    const Case cases[] = {
        {1, 1, true, false, false, false}, {1, 4, true, false, false, true},
        {4, 1, true, false, false, true},  {3, 3, true, true, true, true},
        {2, 2, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        reset(w.grid(), texts(c.rows, c.columns, "cell value"));
        const QImage image = w.grid()->grab().toImage();
        const auto& g = w.grid()->geometry();
        const int left = ResultGrid::inset + ResultGrid::margin + ui::GridGeometry::gap;
        const int top = ResultGrid::inset + ResultGrid::margin;
        const int right =
            ResultGrid::inset + ResultGrid::margin + g.width() - 1 - ui::GridGeometry::gap;
        const int bottom = top + static_cast<int>(g.height()) - 1;
        const QColor last_row = c.rows % 2 ? ui::colours::row_even : ui::colours::row_odd;
        auto square = [&](int x, int y, const QColor& row) {
            return image.pixelColor(x, y) == row;
        };
        EXPECT_EQ(!square(left, top, ui::colours::row_even), c.top_left);
        EXPECT_EQ(!square(right, top, ui::colours::row_even), c.top_right);
        EXPECT_EQ(!square(left, bottom, last_row), c.bottom_left);
        EXPECT_EQ(!square(right, bottom, last_row), c.bottom_right);
        // Well inside the table (in a cell's padding, clear of its text)
        // every corner cell is filled with its row colour.
        EXPECT_TRUE(square(left + 30, top + 1, ui::colours::row_even));
    }
}

TEST(ResultGrid, RowsAreShadedAlternatelyAndCellsKeepTwoPixelGaps) {
    GridWindow w;
    reset(w.grid(), texts(4, 3, "x"));
    const QImage image = w.grid()->grab().toImage();
    const auto& g = w.grid()->geometry();
    const int x0 = ResultGrid::inset + ResultGrid::margin;
    const int y0 = ResultGrid::inset + ResultGrid::margin;
    for (std::size_t r = 1; r < 3; ++r) {
        const int y = y0 + static_cast<int>(g.row_top(r)) + 2;
        const QColor row = r % 2 ? ui::colours::row_odd : ui::colours::row_even;
        EXPECT_EQ(image.pixelColor(x0 + g.column_left(1) + 3, y), row) << r;
        // The two pixels between neighbouring cells show the background.
        EXPECT_NE(image.pixelColor(x0 + g.column_left(1), y), row) << r;
        EXPECT_NE(image.pixelColor(x0 + g.column_left(1) - 1, y), row) << r;
    }
    EXPECT_NE(ui::colours::row_even, ui::colours::row_odd);
}

TEST(ResultGrid, DisplayTextTellsNullEmptyTextAndBytesApart) {
    REQUIRE_SERVER();
    GridWindow w;
    auto user = test::connect();
    db::Outcome outcome = user->execute(
        "select null as n, '' as e, 'NULL' as t, x'00ff7f' as b, repeat(x'ab', 40) as lb, "
        "42 as i, 1.5e3 as d, cast('2024-02-29 10:11:12' as datetime) as dt, "
        "'snow \xe2\x98\x83 \xf0\x9f\x98\x80' as u");
    ASSERT_TRUE(outcome.status) << outcome.error();
    reset(w.grid(), std::move(outcome.rows()));
    ResultGrid* g = w.grid();
    EXPECT_EQ(g->cell_text(0, 0), "n"); // names are plain text
    EXPECT_EQ(g->cell_text(1, 0), "NULL");
    EXPECT_TRUE(g->cell_is_null(1, 0));
    EXPECT_EQ(g->cell_text(1, 1), QString());
    EXPECT_EQ(g->cell_text(1, 2), "NULL");
    EXPECT_FALSE(g->cell_is_null(1, 2));
    EXPECT_EQ(g->cell_text(1, 3), "0x00ff7f");
    EXPECT_EQ(g->cell_text(1, 4), "0x" + QString("ab").repeated(32) + QChar(0x2026));
    EXPECT_EQ(g->cell_text(1, 5), "42");
    EXPECT_EQ(g->cell_text(1, 6), "1500");
    EXPECT_EQ(g->cell_text(1, 7), "2024-02-29 10:11:12");
    EXPECT_EQ(g->cell_text(1, 8), QString::fromUtf8("snow \xe2\x98\x83 \xf0\x9f\x98\x80"));
}

TEST(ResultGrid, TextIsDecodedByItsColumnsCharacterSet) {
    REQUIRE_SERVER();
    GridWindow w;
    test::Login latin1;
    latin1.charset = "latin1";
    auto user = test::connect("", latin1);
    // \xe9 is e-acute in latin1, \x80 the euro sign in the server's latin1 (cp1252).
    db::Outcome outcome = user->execute("select _latin1 x'4361666580e9' as word");
    ASSERT_TRUE(outcome.status) << outcome.error();
    reset(w.grid(), std::move(outcome.rows()));
    EXPECT_EQ(w.grid()->cell_text(1, 0), QString::fromUtf8("Caf\x65\xe2\x82\xac\xc3\xa9"));

    // Bytes that are not UTF-8 in a UTF-8 column become U+FFFD and nothing worse.
    std::vector<db::Column> columns(1);
    columns[0].charset = 45;
    db::RowsBuilder builder(std::move(columns));
    const char* values[] = {"a\xff\xc3"};
    unsigned long lengths[] = {3};
    builder.add_row(values, lengths);
    reset(w.grid(), builder.finish());
    EXPECT_EQ(w.grid()->cell_text(0, 0), QString("a") + QChar(0xFFFD) + QChar(0xFFFD));
    w.grid()->repaint();
}

TEST(ResultGrid, WheelAnywhereInTheWindowScrollsTheTable) {
    GridWindow w;
    reset(w.grid(), texts(500, 40, std::string(30, 'w')));
    ResultGrid* g = w.grid();
    const int unit = g->scroll_unit();
    struct Case {
        int delta;
        bool shift;
        int moved_units; // toward the bottom or the right
    };
    const Case cases[] = {{120, false, -1}, {-120, false, 1}, {119, false, 0}, {-240, false, 2},
                          {120, true, -1},  {-120, true, 1},  {-119, true, 0}, {-240, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.delta) + (c.shift ? " with shift" : ""));
        g->vertical_bar()->setValue(10 * unit);
        g->horizontal_bar()->setValue(10 * unit);
        const QPoint at = w.outside->rect().center();
        QWheelEvent wheel(at, w.outside->mapToGlobal(at), QPoint(), QPoint(0, c.delta),
                          Qt::NoButton, c.shift ? Qt::ShiftModifier : Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.outside, &wheel);
        const int expected = (10 + c.moved_units) * unit;
        EXPECT_EQ(g->vertical_bar()->value(), c.shift ? 10 * unit : expected);
        EXPECT_EQ(g->horizontal_bar()->value(), c.shift ? expected : 10 * unit);
    }
}

TEST(ResultGrid, OnlyRowsWithLineBreaksOrVeryWideValuesAreTaller) {
    GridWindow w;
    std::string wide;
    for (int i = 0; i < 400; ++i)
        wide += "word ";
    reset(w.grid(), db::Rows::from_texts({{"name", "other"},
                                          {"short", "x"},
                                          {"two\nlines", "x"},
                                          {wide, "x"},
                                          {"short again", "x"}}));
    const auto& g = w.grid()->geometry();
    const int line = g.line_height();
    EXPECT_EQ(g.row_height(0), line);
    EXPECT_EQ(g.row_height(1), line);
    EXPECT_GT(g.row_height(2), line);
    EXPECT_GT(g.row_height(3), 2 * line);
    EXPECT_EQ(g.row_height(4), line);
    EXPECT_EQ(g.tall_row_count(), 2u);
    EXPECT_LE(g.column_width(0), ui::GridGeometry::wrap_width + 2 * ui::GridGeometry::padding_x +
                                     2 * ui::GridGeometry::gap);
    // Positions are the running sum of the heights, and finding a row inverts them.
    std::int64_t top = 0;
    for (std::size_t r = 0; r < 5; ++r) {
        EXPECT_EQ(g.row_top(r), top);
        EXPECT_EQ(g.row_at(top), r);
        EXPECT_EQ(g.row_at(top + g.row_height(r) - 1), r);
        top += g.row_height(r);
    }
    EXPECT_EQ(g.height(), top);
}

TEST(ResultGrid, AMillionRowsScrollToTheEndAndPaint) {
    GridWindow w;
    std::vector<db::Column> columns(2);
    db::RowsBuilder builder(std::move(columns));
    std::string a;
    for (int i = 0; i < 1000000; ++i) {
        a = std::to_string(i);
        const char* values[] = {a.data(), "x"};
        unsigned long lengths[] = {static_cast<unsigned long>(a.size()), 1};
        builder.add_row(values, lengths);
    }
    reset(w.grid(), builder.finish());
    ResultGrid* g = w.grid();
    ASSERT_TRUE(g->vertical_bar()->isVisible());
    g->vertical_bar()->setValue(g->vertical_bar()->maximum());
    const auto& geo = g->geometry();
    // The last row sits just above the bottom margin of the scrolled view.
    const std::int64_t bottom =
        geo.row_top(999999) + geo.row_height(999999) + 2 * ResultGrid::margin;
    EXPECT_EQ(bottom - g->vertical_bar()->value(), g->viewport_rect().height());
    g->repaint();
}

// A screen reader reads the table through QAccessible: counts, the column
// names as headers, any cell's text, and the current cell as it moves;
// only the cells asked about are ever made, whatever the result's size.
TEST(GridAccessibility, AScreenReaderReadsAMillionRowsCellByCell) {
    REQUIRE_SERVER();
    auto user = test::connect("mysql");
    db::Outcome outcome =
        user->execute("select seq as n, concat('value ', seq) as v from seq_1_to_1000000");
    ASSERT_TRUE(outcome.status);
    GridWindow w;
    ResultGrid* grid = w.grid();
    reset(grid, std::move(outcome.rows()));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_EQ(iface->text(QAccessible::Name), "result");
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    auto* grid_table = dynamic_cast<ui::GridAccessible*>(iface);
    ASSERT_NE(grid_table, nullptr);
    EXPECT_EQ(table->rowCount(), 1000000);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->columnDescription(1), "v");

    struct Case {
        int row, column;
        const char* text;
    };
    const Case cases[] = {{0, 0, "1"},
                          {0, 1, "value 1"},
                          {499999, 1, "value 500000"},
                          {999999, 0, "1000000"},
                          {999999, 1, "value 1000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QAccessibleInterface* cell = table->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), c.text);
        QAccessibleTableCellInterface* at = cell->tableCellInterface();
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->rowIndex(), c.row);
        EXPECT_EQ(at->columnIndex(), c.column);
        ASSERT_EQ(at->columnHeaderCells().size(), 1);
        EXPECT_EQ(at->columnHeaderCells()[0]->text(QAccessible::Name),
                  c.column ? QStringLiteral("v") : QStringLiteral("n"));
        EXPECT_EQ(cell, table->cellAt(c.row, c.column)); // made once
        EXPECT_EQ(iface->child(iface->indexOfChild(cell)), cell);
    }
    EXPECT_EQ(table->cellAt(1000000, 0), nullptr);
    EXPECT_EQ(iface->childCount(), 2000002); // the headers and the cells

    // The current cell, followed as it moves.
    grid->setFocus();
    grid->select(6, 1);
    QAccessibleInterface* current = iface->focusChild();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(QAccessible::Name), "value 6");
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(iface->focusChild()->text(QAccessible::Name), "value 7");
    EXPECT_TRUE(iface->focusChild()->state().focused);

    // The whole result selected: counted, never listed cell by cell.
    grid->select_all();
    EXPECT_EQ(table->selectedRowCount(), 1000000);
    EXPECT_EQ(table->selectedColumnCount(), 2);
    EXPECT_LE(table->selectedCells().size(), 1000);

    // Only what was asked about was made, and a new result drops it.
    EXPECT_LE(grid_table->cells_made(), 1000 + 20);
    reset(grid, db::Rows::from_texts({{"a message"}}));
    EXPECT_EQ(grid_table->cells_made(), 0);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->columnDescription(0), QString());
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "a message");
}

// A stream that starts while the result before it is still being sized
// after a stop leaves that result to be sized whole; if the new one fails
// before its first row, the old one is shown complete, as its note says.
TEST(ResultGrid, AStreamStartedWhileTheLastIsSizedLeavesItWhole) {
    GridWindow w;
    ResultGrid* g = w.grid();
    auto filled = [](std::size_t rows) {
        std::vector<db::Column> columns(4);
        for (auto& c : columns)
            c.name = "c";
        auto builder = std::make_shared<db::RowsBuilder>(std::move(columns));
        builder->add_header(33);
        std::string a;
        for (std::size_t i = 0; i < rows; ++i) {
            a = std::to_string(i);
            const char* values[] = {a.data(), "some words here", a.data(), "x"};
            const auto n = static_cast<unsigned long>(a.size());
            const unsigned long lengths[] = {n, 15, n, 1};
            builder->add_row(values, lengths);
        }
        return builder;
    };
    constexpr std::size_t total = 2000000;
    const auto first = filled(total);
    g->stream(first->shared());
    ASSERT_TRUE(g->interrupt()); // stopped: the rest is sized by the timer
    ASSERT_LT(g->row_count(), total + 1) << "sized at once: nothing left to catch up with";
    const auto second = filled(0);
    g->stream(second->shared());  // the next run, no row in yet
    EXPECT_FALSE(g->interrupt()); // and it fails before its first row
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g->streaming(); }, 30000));
    EXPECT_EQ(g->row_count(), total + 1);
    EXPECT_EQ(g->note(), "stopped after 2,000,000 rows");
    EXPECT_EQ(g->cell_text(total, 0), QString::number(total - 1));
}

// Rows fetched with the grid's own width table are sized from what the
// fetch noted, as they arrive: the widest value and a two-line value show
// before the result is complete, rows past the fetch's last notes are not
// left waiting for notes that do not come, and the sizes once complete
// are those the stream reached.
TEST(ResultGrid, RowsAreSizedFromTheFetchsNotesAsTheyArrive) {
    GridWindow w;
    ResultGrid* g = w.grid();
    std::vector<db::Column> columns(2);
    columns[0].name = "n";
    columns[0].charset = 63;
    columns[0].type = 8; // a BIGINT, written in digits
    columns[1].name = "v";
    columns[1].charset = 45;
    auto builder = std::make_shared<db::RowsBuilder>(std::move(columns));
    builder->set_width_table(g->width_table());
    builder->add_header(45);
    // Short and wide among longer narrow values: its length alone does not
    // tell that it is narrower than they.
    const std::string wide(15, 'W'), two_lines = "first\nsecond";
    auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::string n = std::to_string(i * 1000003);
            const std::string v = i == 1010   ? wide
                                  : i == 1300 ? two_lines
                                              : std::string(1 + i % 20, 'i');
            const char* values[] = {n.data(), v.data()};
            const unsigned long lengths[] = {static_cast<unsigned long>(n.size()),
                                             static_cast<unsigned long>(v.size())};
            builder->add_row(values, lengths);
        }
    };
    add(0, 1000);
    g->stream(builder->shared());
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->row_count() == 1001; }, 10000));
    const int narrow = g->geometry().column_width(1);
    // 1,500 rows: the fetch's last notes were for its first 1,025.
    add(1000, 1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->row_count() == 1501; }, 10000));
    ASSERT_TRUE(g->streaming());
    const QFontMetricsF metrics(g->font());
    EXPECT_GE(g->geometry().column_width(1),
              int(metrics.horizontalAdvance(QString::fromStdString(wide))));
    EXPECT_GT(g->geometry().column_width(1), narrow);
    EXPECT_EQ(g->geometry().row_height(1301),
              g->geometry().line_height() + g->geometry().text_line_height());
    const int streamed = g->geometry().column_width(1);
    const std::int64_t streamed_height = g->geometry().height();

    ASSERT_TRUE(g->complete(builder->finish_shared()));
    EXPECT_EQ(g->row_count(), 1501u);
    EXPECT_EQ(g->geometry().column_width(1), streamed);
    EXPECT_EQ(g->geometry().height(), streamed_height);
    EXPECT_EQ(g->cell_text(1500, 0), QString::number(1499 * 1000003));
}
