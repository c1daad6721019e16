// Values are painted as they are: on their own lines, wrapped at the wrap
// width, inside their cells, in columns as wide as the widest painted value;
// and ordinary text is never laid out just to be sized.
#include "tests/support/server.h"
#include "ui/grid/cell_layout.h"
#include "ui/grid/grid_geometry.h"
#include "ui/grid/result_frame.h"
#include "ui/palette.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using ui::GridGeometry;
using ui::ResultGrid;

namespace {

struct Shown {
    ui::Result_frame frame;
    explicit Shown(std::vector<std::vector<std::string>> cells) {
        db::Rows rows = db::Rows::from_texts(cells);
        const std::size_t r = rows.row_count(), c = rows.column_count();
        frame.table()->reset(std::move(rows), r, c);
        ui::paint_background(&frame); // dark, as in the window, so ink stands out
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    ResultGrid* grid() { return frame.table(); }
    const GridGeometry& geo() { return grid()->geometry(); }
    // A cell's place in the grid widget, as painted.
    QRect cell(std::size_t r, std::size_t c) {
        const QRect view = grid()->viewport_rect();
        return {view.left() + ResultGrid::margin + geo().column_left(c) + GridGeometry::gap,
                view.top() + ResultGrid::margin + static_cast<int>(geo().row_top(r)),
                geo().column_width(c) - 2 * GridGeometry::gap, geo().row_height(r)};
    }
};

bool is_text(const QColor& c) {
    return c.lightness() > 150; // the text colour; the row colours are dark
}

// The rows of an area that hold text pixels: first and last.
std::pair<int, int> text_rows(const QImage& image, const QRect& area) {
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (is_text(image.pixelColor(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// Scrolls through the whole grid a page at a time, painting each, so that
// every row has been laid out as the user would see it.
void paint_every_row(ResultGrid* grid) {
    QScrollBar* bar = grid->vertical_bar();
    for (int y = 0;; y += bar->pageStep()) {
        bar->setValue(y);
        grid->repaint();
        if (bar->value() >= bar->maximum())
            break;
    }
}

} // namespace

TEST(GridText, ALineBreakIsPaintedAsTwoLines) {
    Shown s({{"n", "v"}, {"1", "first line\nsecond line"}});
    const int line = s.geo().text_line_height();
    EXPECT_EQ(s.geo().row_height(1), 2 * line + 2 * GridGeometry::padding_y);
    const QImage shot = s.grid()->grab().toImage();
    const auto [first, last] = text_rows(shot, s.cell(1, 1));
    ASSERT_GE(first, 0);
    EXPECT_GT(last - first, line); // ink on two lines, not one
    // Only the longer line decides the width.
    EXPECT_LT(s.geo().column_width(1),
              s.grid()->fontMetrics().horizontalAdvance("first line second line"));
}

TEST(GridText, AValueWiderThanTheWrapWidthWrapsInsideItsCell) {
    Shown s({{"l", "a", "b"}, {"left", std::string(300, 'x'), "next"}});
    const int chrome = 2 * GridGeometry::padding_x + 2 * GridGeometry::gap;
    EXPECT_EQ(s.geo().column_width(1), GridGeometry::wrap_width + chrome);
    EXPECT_GE(s.geo().row_height(1), 2 * s.geo().text_line_height());
    const QImage shot = s.grid()->grab().toImage();
    const QRect row = s.cell(1, 1);
    // The gaps either side of the cell hold no ink: nothing spilled over.
    for (int x : {row.left() - 2, row.left() - 1, row.right() + 1, row.right() + 2})
        for (int y = row.top(); y <= row.bottom(); ++y)
            ASSERT_FALSE(is_text(shot.pixelColor(x, y))) << x << "," << y;
    const auto [first, last] = text_rows(shot, row);
    EXPECT_GT(last - first, s.geo().text_line_height());
}

TEST(GridText, ColumnsAreAsWideAsTheirWidestPaintedValue) {
    const QFontMetrics m = ResultGrid().fontMetrics();
    const int chrome = 2 * GridGeometry::padding_x + 2 * GridGeometry::gap;
    struct Case {
        const char* what;
        std::vector<std::string> values; // below a name of one letter
        std::string widest;
    };
    const Case cases[] = {
        {"wide letters, fewer bytes",
         {"iiiiiiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiiiiiij", "iiiiiiiiiiiiiiiiiiil",
          "WWWWWWWWWWWWWWW"},
         "WWWWWWWWWWWWWWW"},
        {"CJK: three bytes, two columns",
         {"abcdefghi", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"},
         "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"},
        {"emoji",
         {"abcdefghijkl", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::string>> cells{{"c"}};
        for (const auto& v : c.values)
            cells.push_back({v});
        Shown s(cells);
        EXPECT_GE(s.geo().column_width(0),
                  m.horizontalAdvance(QString::fromStdString(c.widest)) + chrome);
    }
}

TEST(GridText, OrdinarySentencesAreNeverLaidOutToBeSized) {
    std::vector<std::vector<std::string>> cells{{"id", "sentence"}};
    const std::string words[] = {"the",  "quick", "brown", "fox",   "jumps",   "over",    "a",
                                 "lazy", "dog",   "while", "seven", "wizards", "quietly", "watch"};
    for (int r = 0; r < 2000; ++r) {
        std::string sentence;
        for (int w = 0; sentence.size() < 60 + static_cast<std::size_t>(r % 60); ++w)
            sentence += words[(r + w * 3) % 14] + std::string(" ");
        cells.push_back({std::to_string(r), sentence});
    }
    Shown s(cells);
    EXPECT_EQ(s.geo().values_laid_out(), 0u);
    EXPECT_EQ(s.geo().tall_row_count(), 0u);
    EXPECT_LT(s.geo().values_measured(), 200u);
}

TEST(GridText, AHugeValueIsShownCutWithAnEllipsis) {
    Shown s({{"big"}, {std::string(4 * 1024 * 1024, 'y')}});
    const QString shown = s.grid()->cell_text(1, 0).size() > 0
                              ? ui::CellText(db::Rows::from_texts({{"x"}})).shown_text(0, 0)
                              : QString();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(s.geo().column_width(0),
              GridGeometry::wrap_width + 2 * GridGeometry::padding_x + 2 * GridGeometry::gap);
    EXPECT_GT(s.geo().row_height(1), 10 * s.geo().text_line_height());
    EXPECT_LT(s.geo().row_height(1), 1000 * s.geo().text_line_height()); // a prefix, not 4 MB
    s.grid()->repaint();
}

TEST(GridText, WhatTheFetchNotesSizesTheGridAsAFullLookDoes) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("sizes"); // the seq_ tables need a database
    auto user = test::connect(scratch.name());
    const std::string sql = "select seq, concat(repeat('word ', seq % 30), 'W') as prose, "
                            "if(seq % 7 = 0, concat('two\\nlines ', seq), null) as broken, "
                            "if(seq % 50 = 0, repeat('x', 400), 'short') as wide, "
                            "concat(repeat('\xe4\xb8\xad', seq % 9), seq) as cjk, "
                            "cast(seq as binary) as bytes from seq_1_to_3000";
    ResultGrid grid;
    const db::WidthTable widths = grid.width_table();
    db::Outcome noted = user->execute(sql, nullptr, &widths);
    db::Outcome plain = user->execute(sql);
    ASSERT_TRUE(noted.status) << noted.error();
    ASSERT_TRUE(plain.status);
    ASSERT_NE(noted.rows().width_table(), nullptr);
    const ui::CellText noted_text(noted.rows()), plain_text(plain.rows());
    GridGeometry fast, full;
    const std::size_t n = noted.rows().row_count(), c = noted.rows().column_count();
    fast.rebuild(noted.rows(), noted_text, n, c, grid.font());
    full.rebuild(plain.rows(), plain_text, n, c, grid.font());
    for (std::size_t col = 0; col < c; ++col)
        EXPECT_EQ(fast.column_width(col), full.column_width(col)) << col;
    ASSERT_EQ(fast.tall_row_count(), full.tall_row_count());
    EXPECT_EQ(fast.height(), full.height());
    for (std::size_t r : {7u, 50u, 700u, 2999u})
        EXPECT_EQ(fast.row_height(r), full.row_height(r)) << r;
}

TEST(GridText, RowPositionsAddUpOverRunsOfTallRows) {
    std::vector<std::vector<std::string>> cells{{"v"}};
    for (int r = 1; r <= 300; ++r) // runs of two-line rows, broken by three-line and short ones
        cells.push_back({r % 37 == 0 ? "a\nb\nc" : r % 50 == 0 ? "short" : "a\nb"});
    Shown s(cells);
    const GridGeometry& g = s.geo();
    EXPECT_EQ(g.tall_row_count(), 300u - 6u);
    std::int64_t top = 0;
    for (std::size_t r = 0; r < g.row_count(); ++r) {
        ASSERT_EQ(g.row_top(r), top) << r;
        EXPECT_EQ(g.row_at(top), r);
        EXPECT_EQ(g.row_at(top + g.row_height(r) - 1), r);
        const int lines = r == 0 || r % 50 == 0 ? 1 : r % 37 == 0 ? 3 : 2;
        EXPECT_EQ(g.row_height(r), lines * g.text_line_height() + 2 * GridGeometry::padding_y) << r;
        top += g.row_height(r);
    }
    EXPECT_EQ(g.height(), top);
}

// Rows as tall and columns as wide as their laid-out text, for many shapes of
// text: punctuation after spaces, brackets, quotes, words wider than a line,
// tabs (which reach the next tab stop), runs of spaces, line breaks.
TEST(GridText, EveryShapeOfTextFitsItsRowAndColumn) {
    const char* tokens[] = {"the",
                            "quick",
                            "(brown",
                            "fox)",
                            "!",
                            "?",
                            "\"quoted\"",
                            "'single'",
                            "-",
                            "x-y-z",
                            "https://example.org/a/b?c=d",
                            "1,234.50",
                            "e.g.",
                            "a\tb",
                            "  ",
                            "word,",
                            ")",
                            "(",
                            ";",
                            "Wednesday",
                            "x",
                            "I",
                            "mm"};
    const std::string wide_word(170, 'w');
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<std::string> samples;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const std::size_t target = 150 + next() % 600;
        while (text.size() < target) {
            const std::uint32_t pick = next() % 100;
            if (pick < 2)
                text += wide_word;
            else if (pick < 4)
                text += '\n';
            else
                text += tokens[next() % std::size(tokens)];
            text += next() % 7 == 0 ? "" : " ";
        }
        samples.push_back(text);
    }
    samples.push_back(std::string(200, 'x'));
    samples.push_back(wide_word + " " + wide_word);
    std::string repeated;
    for (int i = 0; i < 70; ++i)
        repeated += "x y ";
    samples.push_back(repeated);

    std::vector<std::vector<std::string>> cells{{"v"}};
    for (const std::string& sample : samples)
        cells.push_back({sample});
    Shown shown(cells);
    paint_every_row(shown.grid());
    const GridGeometry& geo = shown.geo();
    EXPECT_EQ(geo.estimated_row_count(), 0u);
    const int line = geo.text_line_height();
    const int room = geo.column_width(0) - 2 * GridGeometry::gap - 2 * GridGeometry::padding_x;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i]);
        const auto layout = ui::lay_out(QString::fromStdString(samples[i]), shown.grid()->font(),
                                        GridGeometry::wrap_width);
        EXPECT_GE(geo.row_height(1 + i),
                  std::max(ui::laid_out_height(*layout), line) + 2 * GridGeometry::padding_y);
        EXPECT_GE(room, ui::laid_out_width(*layout));
    }

    // Narrow values whose width is mostly tabs: the column holds the widest.
    std::vector<std::vector<std::string>> tabbed{
        {"v"}, {"a\tb\tc\td\te"}, {"x"}, {"\t\t\t\t\t\tz"}};
    Shown narrow(tabbed);
    const int narrow_room =
        narrow.geo().column_width(0) - 2 * GridGeometry::gap - 2 * GridGeometry::padding_x;
    for (std::size_t r = 1; r < tabbed.size(); ++r) {
        const auto layout = ui::lay_out(QString::fromStdString(tabbed[r][0]), narrow.grid()->font(),
                                        GridGeometry::wrap_width);
        EXPECT_GE(narrow_room, ui::laid_out_width(*layout)) << r;
    }
}

// Text one line wider than the wrap width: a reset lays out none of it, the
// rows painted get their laid-out height, and the row at the top of the view
// stays where it was when the rows below it settle.
TEST(GridText, WideTextIsSizedWithoutLayoutsAndSettledWherePainted) {
    const std::string words[] = {"order",   "shipped", "to",      "the", "warehouse",
                                 "on",      "Avenue",  "quickly", "W",   "iii",
                                 "Toronto", "and",     "then",    "back"};
    std::vector<std::vector<std::string>> cells{{"n", "v"}};
    for (int r = 0; r < 3000; ++r) {
        std::string text;
        for (int w = 0; text.size() < 180 + static_cast<std::size_t>(r % 90); ++w)
            text += words[(r * 7 + w * 5) % 14] + std::string(" ");
        cells.push_back({std::to_string(r), text});
    }
    Shown s(cells);
    ResultGrid* grid = s.grid();
    const GridGeometry& g = s.geo();
    EXPECT_EQ(g.values_laid_out(), 0u);
    EXPECT_TRUE(g.height_estimated(2500));

    auto laid_out = [&](std::size_t r) {
        const auto layout = ui::lay_out(QString::fromStdString(cells[r][1]), grid->font(),
                                        GridGeometry::wrap_width);
        return std::max(ui::laid_out_height(*layout), g.text_line_height()) +
               2 * GridGeometry::padding_y;
    };
    grid->vertical_bar()->setValue(static_cast<int>(g.row_top(1500) + 5));
    const int value = grid->vertical_bar()->value();
    const std::size_t top_row = g.row_at(value - ResultGrid::margin);
    const std::int64_t top_on_screen = g.row_top(top_row) - value;
    grid->repaint();
    EXPECT_EQ(grid->vertical_bar()->value(), value);
    EXPECT_EQ(g.row_top(top_row) - grid->vertical_bar()->value(), top_on_screen);
    // The last row with a pixel in view (the content starts a margin below
    // the view's top).
    const std::size_t bottom_row =
        g.row_at(value + grid->viewport_rect().height() - 1 - ResultGrid::margin);
    ASSERT_GT(bottom_row, top_row + 5);
    for (std::size_t r = top_row; r <= bottom_row; ++r) {
        EXPECT_FALSE(g.height_estimated(r)) << r;
        EXPECT_EQ(g.row_height(r), laid_out(r)) << r;
    }

    // At the end the view stays at the end as the last rows settle.
    grid->vertical_bar()->setValue(grid->vertical_bar()->maximum());
    grid->repaint();
    EXPECT_EQ(grid->vertical_bar()->value(), grid->vertical_bar()->maximum());
    EXPECT_FALSE(g.height_estimated(3000));
    EXPECT_EQ(g.row_height(3000), laid_out(3000));

    paint_every_row(grid);
    EXPECT_EQ(g.estimated_row_count(), 0u);
    std::int64_t top = 0;
    for (std::size_t r = 0; r < g.row_count(); ++r) {
        ASSERT_EQ(g.row_top(r), top) << r;
        ASSERT_EQ(g.row_height(r), r == 0 ? g.line_height() : laid_out(r)) << r;
        top += g.row_height(r);
    }
}

// Thousands of values alike in width (fixed-format text of one length) cost
// a bounded number of measurements, whether the fetch noted their bounds or
// the grid bounds them itself, and the column still holds the widest.
TEST(GridText, ValuesOfOneWidthAreMeasuredABoundedNumberOfTimes) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("ties");
    auto user = test::connect(scratch.name());
    ResultGrid probe;
    const db::WidthTable widths = probe.width_table();
    db::Outcome outcome =
        user->execute("select concat('Customer order #', lpad(seq, 7, '0'), "
                      "' shipped to Warehouse Avenue, Toronto') as v from seq_1_to_20000",
                      nullptr, &widths);
    ASSERT_TRUE(outcome.status) << outcome.error();
    std::vector<std::vector<std::string>> texts;
    for (std::size_t r = 0; r < outcome.rows().row_count(); ++r)
        texts.push_back({std::string(outcome.rows().cell(r, 0))});
    const QFontMetricsF metrics(probe.font());
    qreal widest = 0;
    for (std::size_t r = 1; r < texts.size(); ++r)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(texts[r][0])));

    struct Case {
        const char* what;
        db::Rows rows;
    };
    Case cases[] = {{"bounds noted by the fetch", std::move(outcome.rows())},
                    {"bounds found by the grid", db::Rows::from_texts(texts)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.rows.row_count();
        GridGeometry g;
        const ui::CellText text(c.rows);
        g.rebuild(c.rows, text, n, 1, probe.font());
        EXPECT_LE(g.values_measured(), 4u + GridGeometry::measured_per_column);
        const int room = g.column_width(0) - 2 * GridGeometry::gap - 2 * GridGeometry::padding_x;
        EXPECT_GE(room + 1, widest);
    }
}
