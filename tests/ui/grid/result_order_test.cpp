// Sorting and filtering a result in the real window against the real
// server: clicks on the names order the rows as ORDER BY does, the filter
// row's fields pass the rows WHERE passes, and find, copy and save follow
// the rows as shown.
#include "tests/support/window.h"
#include "ui/app.h"
#include "ui/export/result_export.h"
#include "ui/export/result_transfer.h"
#include "ui/grid/result_frame.h"
#include "ui/grid/row_filter.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

// Sorts, filters, searches, copies and saves query results through simulated clicks and keys, then
// compares the rows on screen with what the server returns for an equivalent ORDER BY or WHERE.
// SetUp fills table t through the window, and server_ids asks the same question over a separate
// connection, so the two answers are reached independently. Sorting and filtering run in the
// background, so the helpers that click or type wait for the order to go idle before anything is
// read. A test that needs a sort still running sends the mouse click itself. One plain test checks
// the parsing of filter text without a window or server.
class ResultOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("order");
        // An ASSERT inside connect_to would return from that helper alone; this wrapper ends SetUp
        // as well, so no table is created over a failed connection.
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
        // Awkward names (accents, case, trailing spaces, NULL), equal keys.
        w.run("create table t (id int primary key, name varchar(20) collate utf8mb4_general_ci, "
              "amount decimal(10,2), born date, note text null) "
              "select seq as id, elt(1 + seq % 9, 'anna', 'Anna ', '\u00c4nne', 'bob', "
              "'Bob', 'zo\u00eb', null, 'ANNA', '\u00e9mile') as name, "
              "(seq * 37) % 41 - 20.5 as amount, '2024-01-01' + interval seq % 5 day as born, "
              "if(seq % 4 = 0, null, concat('n', seq)) as note from seq_1_to_300");
        // A statement that fails in the window shows up as a dialog, so an empty list means the
        // table was made.
        ASSERT_TRUE(w.take_dialogs().empty());
    }
    ui::ResultOrder* order() { return w.app().result_area()->order(); }
    ui::FilterRow* filter() { return w.app().result_area()->filter_row(); }
    // Keeps the event loop turning while it polls, which lets the background work report back. It
    // returns at once if nothing is running, and a timeout is recorded as a failure without ending
    // the test.
    void wait_order() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !order()->busy(); }, 60000));
    }
    // Row 0 of the table holds the column names, so a click at the centre of cell (0, column) is a
    // click on a name. Columns count from 0. Because it waits for the sort to end, it can't be
    // used where the sort must be caught running.
    void click_name(std::size_t column, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(w.table(), Qt::LeftButton, modifiers,
                          w.table()->cell_rect(0, column).center());
        wait_order();
    }
    // Column 0 of the rows shown, in order.
    std::vector<std::string> shown_ids() {
        std::vector<std::string> ids;
        for (std::size_t r = 1; r < w.table()->row_count(); ++r)
            ids.push_back(w.table()->cell_text(r, 0).toStdString());
        return ids;
    }
    // What the server gives for `select id from t <rest>`.
    std::vector<std::string> server_ids(const std::string& rest) {
        auto user = test::connect(scratch->name());
        db::Outcome outcome = user->execute("select id from t " + rest);
        EXPECT_TRUE(outcome.status) << rest << ": " << outcome.error();
        std::vector<std::string> ids;
        for (std::size_t r = 1; r < outcome.rows().row_count(); ++r)
            ids.emplace_back(outcome.rows().cell(r, 0));
        return ids;
    }
    // Return is what applies the filter, so empty text still does something: it clears the field
    // and applies that, removing the column's condition. Other fields are left alone, so
    // conditions on several columns add up until they are cleared.
    void type_filter(std::size_t column, const QString& text) {
        filter()->field(column)->clear();
        QTest::keyClicks(filter()->field(column), text);
        QTest::keyClick(filter()->field(column), Qt::Key_Return);
        wait_order();
    }
    // Declared before w, so it is destroyed after it: members go in reverse order, and the window
    // connected to this database goes first.
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST_F(ResultOrderTest, ClicksOnTheNamesOrderAsTheServerAndTheThirdRestoresTheFetchedOrder) {
    w.run("select * from t");
    // Taken before the first click, as the order that a third click on a name has to bring back.
    const std::vector<std::string> fetched = shown_ids();
    const struct {
        std::size_t column;
        const char* name;
    } columns[] = {{1, "name"}, {2, "amount"}, {3, "born"}, {4, "note"}};
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        click_name(c.column);
        // The trailing id settles ties in the order the rows were fetched. Ties are plentiful:
        // born has 5 dates over 300 rows, so 60 rows share each date, and an unstable sort would
        // fail here.
        EXPECT_EQ(shown_ids(), server_ids(std::string("order by ") + c.name + ", id"));
        EXPECT_EQ(order()->summary().toStdString(), std::string("300 rows, sorted by ") + c.name);
        click_name(c.column); // equal keys keep their fetched order, descending too
        // id stays ascending although the column descends, so reversing the ascending result would
        // not pass.
        EXPECT_EQ(shown_ids(), server_ids(std::string("order by ") + c.name + " desc, id"));
        click_name(c.column);
        EXPECT_EQ(shown_ids(), fetched);
        EXPECT_EQ(order()->summary().toStdString(), "300 rows");
    }
    // Shift+click adds a key; F6 on a column does what a click does.
    click_name(3);
    click_name(3);
    // The two plain clicks before this leave born descending. Shift keeps that key and appends
    // name, ascending, as the second one.
    click_name(1, Qt::ShiftModifier);
    EXPECT_EQ(shown_ids(), server_ids("order by born desc, name, id"));
    EXPECT_EQ(order()->summary().toStdString(), "300 rows, sorted by born descending, name");
    // F6 takes its column from the current cell, here column 2, amount. It replaces both earlier
    // keys, as a plain click would.
    w.table()->select(1, 2);
    QTest::keyClick(w.table(), Qt::Key_F6);
    wait_order();
    EXPECT_EQ(shown_ids(), server_ids("order by amount, id"));
}

TEST_F(ResultOrderTest, EachFieldPassesTheRowsTheServersWherePasses) {
    w.run("select * from t");
    w.table()->setFocus();
    QTest::keyClick(w.table(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(filter()->isVisible());
    // One field for each column of t, so a field's index is also its column's index.
    ASSERT_EQ(filter()->field_count(), 5u);
    EXPECT_EQ(filter()->accessibleName().toStdString(), "filter rows");
    // Text with no operator means "contains", while an operator compares by the column's type and
    // collation. So "=anna" passes anna, 'Anna ' and ANNA, 100 of the 300 rows, because the
    // collation ignores case and trailing spaces; "nna " passes the 34 rows of 'Anna ' alone.
    // "!=bob" drops the 33 NULL names as well as the 67 bobs, leaving 200, since a comparison with
    // NULL isn't true in SQL.
    const struct {
        std::size_t column;
        const char* text;
        const char* where;
    } cases[] = {
        {1, "NN", "instr(lower(name) collate utf8mb4_bin, 'nn') > 0"},     // any case, accents kept
        {1, "nna ", "instr(lower(name) collate utf8mb4_bin, 'nna ') > 0"}, // a space as typed
        {1, "=anna", "name = 'anna'"}, // as the collation compares
        {1, ">b", "name > 'b'"},
        {1, "!=bob", "name != 'bob'"},
        {2, ">10.5", "amount > 10.5"},
        {2, "<=-0.50", "amount <= -0.5"},
        {2, "=3.50", "amount = 3.5"},
        {3, ">=2024-01-03", "born >= '2024-01-03'"},
        {3, "<2024-01-02", "born < '2024-01-02'"},
        {4, "null", "note is null"},
        {4, "!null", "note is not null"},
        {0, "=7", "id = 7"},
        {0, ">=295", "id >= 295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type_filter(c.column, QString::fromUtf8(c.text));
        EXPECT_EQ(shown_ids(), server_ids(std::string("where ") + c.where + " order by id"));
        const std::size_t n = shown_ids().size();
        EXPECT_EQ(filter()->count_line()->text().toStdString(), std::to_string(n) + " of 300 rows");
        // Emptied so that the next case, which may be on another column, is not combined with this
        // one when its Return applies the fields.
        filter()->field(c.column)->clear();
    }
    // The fields together; then a sort keeps to the rows that pass.
    type_filter(1, "an");
    // The name field still holds "an", so a row must pass both. Änne fails the first, since the
    // accented letter doesn't count as a plain a.
    type_filter(2, ">0");
    EXPECT_EQ(shown_ids(),
              server_ids("where instr(lower(name) collate utf8mb4_bin, 'an') > 0 and amount > 0 "
                         "order by id"));
    click_name(2);
    EXPECT_EQ(shown_ids(),
              server_ids("where instr(lower(name) collate utf8mb4_bin, 'an') > 0 and amount > 0 "
                         "order by amount, id"));
}

TEST_F(ResultOrderTest, AFieldThatCannotBeReadSaysWhyAndClearingRestoresTheView) {
    w.run("select * from t");
    w.table()->vertical_bar()->setValue(2000);
    // Read back instead of assuming 2000, because a scroll bar clamps its value to its range. A
    // place of 0 would make the later check of the restored position pass without proving
    // anything.
    const int place = w.table()->vertical_bar()->value();
    ASSERT_GT(place, 0);
    w.app().result_area()->toggle_filter_row();
    // The messages quote the operand without its operator and name the column, so ">abc" in amount
    // is reported as "abc".
    const struct {
        std::size_t column;
        const char* text;
        const char* message;
    } bad[] = {
        {2, ">abc", "amount: \"abc\" is not a number"},
        {0, "=1.2.3", "id: \"1.2.3\" is not a number"},
        {3, "<soon", "born: \"soon\" is not a date or time"},
    };
    for (const auto& b : bad) {
        type_filter(b.column, QString::fromUtf8(b.text));
        EXPECT_EQ(filter()->count_line()->text().toStdString(), b.message);
        // 301 is the 300 rows plus the row of names.
        EXPECT_EQ(w.table()->row_count(), 301u); // the rows stay as they were
        EXPECT_EQ(filter()->field(b.column)->text().toStdString(), b.text); // and the text
        filter()->field(b.column)->clear();
    }
    type_filter(1, "bob");
    EXPECT_LT(w.table()->row_count(), 301u);
    // Applying the empty field must bring back the scroll position as well as the rows. It was set
    // before any filter, so it has to survive the shorter list that "bob" left.
    type_filter(1, "");
    EXPECT_EQ(w.table()->row_count(), 301u);
    EXPECT_EQ(w.table()->vertical_bar()->value(), place);
    // Escape in a field closes the row, and the filter with it.
    type_filter(1, "zo");
    QTest::keyClick(filter()->field(1), Qt::Key_Escape);
    EXPECT_FALSE(filter()->isVisible());
    EXPECT_EQ(w.table()->row_count(), 301u);
}

TEST_F(ResultOrderTest, FindCountsAndStepsThroughTheRowsAsShown) {
    w.run("select id, name from t");
    w.app().result_area()->toggle_filter_row();
    type_filter(1, "=bob");
    click_name(0);
    click_name(0); // ids descending
    // There are 67 bobs, and with ids descending the list begins 300, 292, 291. A step that
    // followed the fetched order would land on a different row than the one below.
    const std::vector<std::string> ids = shown_ids();
    ASSERT_FALSE(ids.empty());
    ui::ResultFind* find = w.app().result_area()->find();
    // Puts the current cell on the first row shown, so the search starts there and the first match
    // counts as 1.
    w.table()->select(1, 0);
    QTest::keyClick(w.table(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(find->field(), "bo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->busy(); }, 30000));
    // Each row shown holds one match, as the ids are digits and can't contain "bo". The number of
    // matches therefore equals the number of rows shown.
    EXPECT_EQ(find->count_line()->text().toStdString(),
              "1 of " + std::to_string(ids.size()) + " matches");
    EXPECT_EQ(w.table()->current_row(), 1u);
    QTest::keyClick(find->field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->busy(); }, 30000));
    EXPECT_EQ(w.table()->current_row(), 2u); // the next row down as shown
    EXPECT_EQ(w.table()->cell_text(2, 0).toStdString(), ids[1]);
}

TEST_F(ResultOrderTest, EscapeStopsASortAndTheViewStaysAsItWas) {
    w.run("select seq, concat(char(65 + (seq * 7) % 26), seq) as v from seq_1_to_1000000");
    // Two rows are enough to tell the orders apart: v is H1 for seq 1 and O2 for seq 2, whereas a
    // sort by v would bring values starting with A to the top.
    const std::vector<std::string> first = {w.table()->cell_text(1, 0).toStdString(),
                                            w.table()->cell_text(2, 0).toStdString()};
    // Sent directly because click_name would wait for the sort to end. A million rows keep it
    // running long enough for Escape to arrive, and the ASSERT on busy confirms that it does.
    QTest::mouseClick(w.table(), Qt::LeftButton, {}, w.table()->cell_rect(0, 1).center());
    ASSERT_TRUE(order()->busy());
    QTest::keyClick(w.table(), Qt::Key_Escape);
    wait_order();
    EXPECT_EQ(w.table()->cell_text(1, 0).toStdString(), first[0]);
    EXPECT_EQ(w.table()->cell_text(2, 0).toStdString(), first[1]);
    EXPECT_EQ(order()->summary().toStdString(), "1,000,000 rows");
    // Stopping a sort is the user's choice and not a failure, so neither a note nor a dialog may
    // appear.
    EXPECT_TRUE(w.table()->note().isEmpty());
    EXPECT_TRUE(w.take_dialogs().empty());
}

// A spilled result, its sort and its filter's index spilled too, copies
// and saves as the server's WHERE … ORDER BY gives the same rows.
TEST_F(ResultOrderTest, CopyAndSaveOfASortedFilteredSpilledResultAreTheServersOrderBy) {
    QTemporaryDir dir;
    const std::string cache = dir.filePath("cache").toStdString();
    // The limit is 8 MiB. The v column alone averages 104.5 bytes over 200,000 rows, about 20.9
    // million bytes, so the result must go past it; the ASSERT after the run makes sure that it
    // did.
    w.state().user_db->set_spill({8u << 20, cache});
    const QString select =
        "select seq, repeat(char(65 + seq % 26 using utf8mb4), 90 + seq % 30) as v, "
        "if(seq % 7 = 0, null, seq % 1000 / 3) as n from seq_1_to_200000";
    w.run(select);
    ASSERT_GT(w.table()->values()->spilled_bytes(), 0u);
    order()->set_spill({512u << 10, cache}); // the index and the keys spill too
    w.app().result_area()->toggle_filter_row();
    // v repeats a single letter, and it is Q where seq % 26 is 16. That holds for seq 16, 42 and
    // so on up to 199,982, which gives the 7,692 rows that the save reports.
    type_filter(1, "q");
    click_name(2);
    click_name(2);
    const QString path = dir.filePath("out.csv");
    // Queued before save_as, so the path is there when the save needs a destination.
    w.dialogs.save_paths.push_back({path, ui::ExportFormat::csv, path});
    w.app().transfer().save_as();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.app().transfer().busy(); }, 60000));
    const auto shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "7,692 of 200,000 rows, sorted by n descending");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    w.table()->select_all();
    w.app().transfer().copy(ui::ExportFormat::csv, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.app().transfer().busy(); }, 60000));
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();

    // Raises the limit out of reach, so the expected rows are held without spilling and don't
    // depend on the path under test.
    w.state().user_db->set_spill({SIZE_MAX, ""});
    // Wraps the same select, so the values are identical and only the server filters and sorts. v
    // is all capitals, so looking for 'Q' matches what "q" found in the window, and seq settles
    // equal n in fetched order.
    w.run("select * from (" + select + ") r where instr(v, 'Q') > 0 order by n desc, seq");
    const std::string expected =
        ui::export_text(ui::ExportJob::whole(w.table()->values(), ui::ExportFormat::csv));
    // The sizes are compared apart from the contents: they print as two numbers, while the
    // EXPECT_TRUE on the text keeps hundreds of kilobytes out of a failure message.
    EXPECT_EQ(saved.size(), qsizetype(expected.size()));
    EXPECT_TRUE(saved.toStdString() == expected);
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_TRUE(copied == expected);
}

TEST_F(ResultOrderTest, AFilterTypedWhileASortRunsKeepsTheSort) {
    // Kept in a string because the window's select and the server's ORDER BY must use the very
    // same expression.
    const std::string v = "concat(char(65 + (seq * 7) % 26 using utf8mb4), seq)";
    w.run(QString::fromStdString("select seq, " + v + " as v from seq_1_to_1000000"));
    QToolButton* toggle = w.app().result_area()->filter_toggle();
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(filter()->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    // Clicked directly, without waiting, so that the filter below is typed while the sort is still
    // running.
    QTest::mouseClick(w.table(), Qt::LeftButton, {}, w.table()->cell_rect(0, 1).center());
    ASSERT_TRUE(order()->busy());
    QTest::keyClicks(filter()->field(0), ">999990");
    QTest::keyClick(filter()->field(0), Qt::Key_Return);
    wait_order();
    // v is computed and belongs to no table column, so the summary has to say which collation it
    // fell back on.
    const std::string note = " \u00b7 v: ordered by the connection's collation utf8mb4_general_ci: "
                             "the server does not say the collation of what is not a table's "
                             "column";
    // seq above 999990 leaves 999,991 to 1,000,000, which is 10 rows. The summary must show both
    // the filter and the sort, so neither may cancel the other.
    EXPECT_EQ(order()->summary().toStdString(), "10 of 1,000,000 rows, sorted by v" + note);
    auto user = test::connect(scratch->name());
    db::Outcome server = user->execute(
        "select seq from seq_1_to_1000000 where seq > 999990 order by " + v + ", seq");
    ASSERT_TRUE(server.status);
    std::vector<std::string> expected;
    for (std::size_t r = 1; r < server.rows().row_count(); ++r)
        expected.emplace_back(server.rows().cell(r, 0));
    EXPECT_EQ(shown_ids(), expected);
    QTest::keyClick(filter()->field(0), Qt::Key_Escape);
    EXPECT_FALSE(filter()->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    // Escape takes away the filter alone; the sort by v still stands over all the rows.
    EXPECT_EQ(order()->summary().toStdString(), "1,000,000 rows, sorted by v" + note);
}

// Surnames as people have them, in collations whose order only the
// server's weights give: Danish aa after z, Czech ch after h, German ß,
// Polish and Hungarian accents. A click orders them as ORDER BY does.
TEST_F(ResultOrderTest, SurnamesInAnyCollationOrderAsTheServersOrderBy) {
    const char* names[] = {
        "Aagaard",      "Aakjær",      "Abildgaard",  "Ågesen",     "Æbelø",    "Østergaard",
        "Øster",        "Zacho",       "Åberg",       "Andersen",   "Ørsted",   "Schmidt",
        "Schmitt",      "Straße",      "Strasse",     "Müller",     "Mueller",  "Muller",
        "Čapek",        "Chalupa",     "Cihlář",      "Hašek",      "Havel",    "Chýle",
        "Dvořák",       "Łukasiewicz", "Lukas",       "Ślusarczyk", "Słowacki", "Żak",
        "Zając",        "Széchenyi",   "Szabó",       "Zsolnay",    "Csonka",   "Cserháti",
        "Gyurcsány",    "Nagy",        "Llorente",    "Lopez",      "López",    "Núñez",
        "Nunez",        "de la Cruz",  "De Vries",    "d'Artagnan", "O'Brien",  "van Dijk",
        "Van der Berg", "Ödön",        "Oelschläger", "Ølgaard",    "aagaard",  "AAGAARD",
        "ćwik",         "Cwik"};
    std::string values;
    int id = 0;
    for (const char* n : names) {
        std::string quoted;
        // Doubles each single quote so the name can stand in an SQL literal: O'Brien becomes
        // O''Brien.
        for (const char* p = n; *p; ++p)
            quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
        // Ids follow the array from 1, so an id in a failed comparison points to its name.
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(++id) + ", '" +
                  quoted + "')";
    }
    for (const char* collation :
         {"utf8mb4_danish_ci", "utf8mb4_czech_ci", "utf8mb4_german2_ci", "utf8mb4_uca1400_as_cs",
          "utf8mb4_polish_ci", "utf8mb4_hungarian_ci", "utf8mb4_unicode_520_ci"}) {
        SCOPED_TRACE(collation);
        w.run(QString::fromStdString("create or replace table s (id int primary key, name "
                                     "varchar(40) collate " +
                                     std::string(collation) + ")"));
        w.run(QString::fromStdString("insert into s values " + values));
        w.run("select * from s");
        // Taken once after all three statements, so an error in any of them ends the test here
        // with its message.
        const auto dialogs = w.take_dialogs();
        ASSERT_TRUE(dialogs.empty()) << dialogs.front().message;
        click_name(1);
        auto user = test::connect(scratch->name());
        // id decides between names the collation holds equal. In a collation that ignores case,
        // Aagaard, aagaard and AAGAARD tie and must stay in the order 1, 53, 54.
        const db::Outcome server = user->execute("select id from s order by name, id");
        ASSERT_TRUE(server.status);
        std::vector<std::string> expected;
        for (std::size_t r = 1; r < server.rows().row_count(); ++r)
            expected.emplace_back(server.rows().cell(r, 0));
        EXPECT_EQ(shown_ids(), expected);
        EXPECT_EQ(order()->summary().toStdString(),
                  std::to_string(std::size(names)) + " rows, sorted by name");
    }
}

// What a field holds is looked for as typed, and a comparison's text is the
// bytes the server would send: latin1 is Windows-1252, so € and Š are found.
TEST(FilterField, TextIsKeptAsTypedAndReadInTheValuesCharacterSet) {
    // Built by hand, with just the name for messages and the character set for encoding, so no
    // server is needed.
    db::Column latin1;
    latin1.name = "v";
    latin1.charset = 8; // latin1_swedish_ci
    const ui::ParsedField euro = ui::parse_field(latin1, 0, QStringLiteral("=\u20acuro \u0160"));
    ASSERT_TRUE(euro.test);
    // The operator is gone and the rest is encoded: € is byte 0x80 and Š is 0x8A in Windows-1252.
    EXPECT_EQ(euro.test->operand, "\x80uro \x8a");
    const ui::ParsedField spaced = ui::parse_field(latin1, 0, QStringLiteral("name 777 "));
    ASSERT_TRUE(spaced.test);
    EXPECT_EQ(spaced.test->text, QStringLiteral("name 777 "));
    // Blank text gives no test, so the field filters nothing, unlike the next case, where the
    // missing test comes with an error.
    EXPECT_FALSE(ui::parse_field(latin1, 0, QStringLiteral("   ")).test);
    const ui::ParsedField lacking = ui::parse_field(latin1, 0, QStringLiteral("=\u4e2d"));
    EXPECT_FALSE(lacking.test);
    EXPECT_EQ(lacking.error.toStdString(),
              "v: \"\u4e2d\" has a character the connection's character set (latin1) does "
              "not have");
}

// ENUM and SET order by their members' numbers, as the server orders them;
// a TIMESTAMP in a zone whose clocks go back says what it cannot order.
TEST_F(ResultOrderTest, EnumAndSetOrderByTheirMembersAndATimestampSaysWhatItCannotOrder) {
    // The members are declared out of alphabetical order, so sorting by their text would give a
    // different result. e numbers them z 1, a 2, m 3, B 4; s gives them the bits 1, 2, 4 and 8, so
    // 'z,m,B' is 13 and 'a,B' is 10.
    w.run("create table m (id int primary key, e enum('z','a','m','B'), "
          "s set('z','a','m','B'), ts timestamp null)");
    w.run("insert into m values (1, 'm', 'z,m,B', '2024-10-27 00:30:00'), "
          "(2, 'z', '', '2024-10-27 01:15:00'), (3, 'B', 'a,B', '2024-10-27 00:50:00'), "
          "(4, 'a', 'm', null), (5, null, 'z,a', '2024-10-27 01:40:00'), (6, 'z', 'B', null), "
          "(7, 'a', 'a,m', '2024-10-26 12:00:00'), (8, 'B', 'z', '2024-10-28 12:00:00'), "
          "(9, 'm', 'm,B', '2024-10-27 00:00:00'), (10, 'a', 'a', '2024-10-27 03:00:00')");
    w.run("select * from m");
    ASSERT_TRUE(w.take_dialogs().empty());
    auto user = test::connect(scratch->name());
    // An ASSERT inside a lambda returns from the lambda alone, so a failed query is recorded and
    // the test goes on. It doesn't wait for a sort, which click_name has already done.
    const auto expect = [&](const std::string& order_by) {
        const db::Outcome server = user->execute("select id from m order by " + order_by);
        ASSERT_TRUE(server.status) << server.error();
        std::vector<std::string> ids;
        for (std::size_t r = 1; r < server.rows().row_count(); ++r)
            ids.emplace_back(server.rows().cell(r, 0));
        EXPECT_EQ(shown_ids(), ids) << order_by;
    };
    click_name(1);
    expect("e, id");
    EXPECT_EQ(order()->summary().toStdString(), "10 rows, sorted by e");
    click_name(2);
    // By bits the ids run 2, 8, 10, 5, 4, 7, 6, 3, 9, 1, from the empty set at 0 to 'z,m,B' at 13.
    expect("s, id");
    click_name(2);
    expect("s desc, id");
    click_name(3); // in UTC, the time shown is the instant
    expect("ts, id");
    EXPECT_EQ(order()->summary().toStdString(), "10 rows, sorted by ts");
    w.run("set time_zone = 'Europe/Berlin'");
    // The server converts a TIMESTAMP to the session's zone as it sends it, so the rows must be
    // fetched again after the zone changes. The new result starts unsorted, and one click sorts it
    // ascending.
    w.run("select * from m");
    click_name(3);
    // 00:00, 00:30, 00:50 UTC show as 02:00, 02:30, 02:50 summer time, and
    // 01:15 and 01:40 as 02:15 and 02:40 winter time: five rows no client
    // can put in the instants' order, and the line counts them.
    EXPECT_EQ(order()->summary().toStdString(),
              "10 rows, sorted by ts \u00b7 ts: 5 rows fall in an hour that Europe/Berlin shows "
              "twice: ordered by the time shown, not by the instant");
    // A day without a repeated hour says nothing.
    w.run("select * from m where ts < '2024-10-27'");
    click_name(3);
    // The bound is read as midnight in Berlin, so just id 7 passes, at 12:00 UTC the day before.
    EXPECT_EQ(order()->summary().toStdString(), "1 row, sorted by ts");
}

// A temporary table is seen only by its session: its collation is read
// there, between runs, and its names order as the server orders them.
TEST_F(ResultOrderTest, ASessionsTemporaryTableOrdersInItsOwnCollation) {
    const std::string rows = "(1, 'Aagaard'), (2, 'Zacho'), (3, '\u00c5berg'), "
                             "(4, '\u00d8stergaard'), (5, 'Andersen'), (6, '\u00c6r\u00f8'), "
                             "(7, 'Aaberg'), (8, 'Bach'), (9, 'aagaard')";
    // Both tables are built from these same two strings, so they differ in who can see them and
    // not in what they hold.
    const std::string columns = "(id int primary key, name varchar(40) collate utf8mb4_danish_ci)";
    w.run(QString::fromStdString("create temporary table tt " + columns));
    w.run(QString::fromStdString("insert into tt values " + rows));
    w.run("select * from tt");
    ASSERT_TRUE(w.take_dialogs().empty());
    click_name(1);
    // The same rows in a table anyone sees, for the server's order.
    auto user = test::connect(scratch->name());
    ASSERT_TRUE(user->execute("create table seen " + columns).status);
    ASSERT_TRUE(user->execute("insert into seen values " + rows).status);
    const db::Outcome server = user->execute("select id from seen order by name, id");
    ASSERT_TRUE(server.status);
    std::vector<std::string> expected;
    for (std::size_t r = 1; r < server.rows().row_count(); ++r)
        expected.emplace_back(server.rows().cell(r, 0));
    EXPECT_EQ(shown_ids(), expected);
    EXPECT_EQ(order()->summary().toStdString(), "9 rows, sorted by name");
    // The statement that read its columns is not the user's: no history.
    EXPECT_FALSE(w.state().history.prev_commands_list().join('\n').contains("show full columns"));
}
