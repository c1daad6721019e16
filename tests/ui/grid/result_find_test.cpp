// Finding text in a result, in the real window against the real server:
// what matches, the count, next and previous with wrapping, and Escape.
#include "tests/support/window.h"
#include "ui/grid/result_find.h"
#include "ui/grid/result_grid.h"

#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

class ResultFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("find");
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    ui::ResultFind* find() { return w.app().result_area()->find(); }
    void wait_found() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !find()->busy(); }, 30000));
    }
    void type(const QString& text) {
        find()->field()->clear();
        QTest::keyClicks(find()->field(), text);
        wait_found();
    }
    std::pair<std::size_t, std::size_t> current() {
        return {w.table()->current_row(), w.table()->current_column()};
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST_F(ResultFindTest, FindsTheShownTextAndStepsThroughTheMatchesBothWays) {
    w.run("select 1 as id, 'Apple pie' as name, NULL as note, x'41ff' as raw union all "
          "select 2, 'banana', 'an apple a day', x'00' union all "
          "select 3, 'cherry', 'no fruit here', NULL");
    w.table()->setFocus();
    QTest::keyClick(w.table(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find()->isVisible());
    EXPECT_TRUE(find()->field()->hasFocus());
    struct Case {
        const char* needle;
        const char* count; // once counted
        // Where Enter goes, one press after another, from the first match.
        std::vector<std::pair<std::size_t, std::size_t>> enters;
    };
    const Case cases[] = {
        {"APPLE", "1 of 2 matches", {{1, 1}, {2, 2}, {1, 1}}}, // any case, wrapping
        {"null", "1 of 2 matches", {{1, 2}, {3, 3}, {1, 2}}},  // NULL as shown
        {"0x41", "1 of 1 match", {{1, 3}, {1, 3}}},            // byte strings as hex
        {"3", "1 of 1 match", {{3, 0}}},                       // numbers
        {"durian", "no matches", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        w.table()->select(1, 0);
        find()->field()->setFocus();
        type(QString::fromUtf8(c.needle));
        EXPECT_EQ(find()->count_line()->text().toStdString(), c.count);
        EXPECT_EQ(w.table()->highlight().toStdString(), c.needle);
        for (std::size_t i = 0; i < c.enters.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(find()->field(), Qt::Key_Return);
                wait_found();
            }
            EXPECT_EQ(current(), c.enters[i]) << "press " << i;
        }
    }
    // Shift+Enter goes back, wrapping from the first to the last; the count follows.
    w.table()->select(1, 0);
    type("an");
    EXPECT_EQ(find()->count_line()->text().toStdString(), "1 of 2 matches");
    EXPECT_EQ(current(), (std::pair<std::size_t, std::size_t>{2, 1})); // banana
    QTest::keyClick(find()->field(), Qt::Key_Return, Qt::ShiftModifier);
    wait_found();
    EXPECT_EQ(current(), (std::pair<std::size_t, std::size_t>{2, 2})); // an apple a day
    EXPECT_EQ(find()->count_line()->text().toStdString(), "2 of 2 matches");
    // F3 in the table goes on from there, wrapping to the first.
    w.table()->setFocus();
    QTest::keyClick(w.table(), Qt::Key_F3);
    wait_found();
    EXPECT_EQ(current(), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(find()->count_line()->text().toStdString(), "1 of 2 matches");
    // Typing on keeps a match that still matches.
    find()->field()->setFocus();
    QTest::keyClicks(find()->field(), "ana");
    wait_found();
    EXPECT_EQ(current(), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(find()->count_line()->text().toStdString(), "1 of 1 match");
    // Escape closes the field and the marks go.
    find()->field()->setFocus();
    QTest::keyClick(find()->field(), Qt::Key_Escape);
    EXPECT_FALSE(find()->isVisible());
    EXPECT_TRUE(w.table()->highlight().isEmpty());
}

TEST_F(ResultFindTest, TheCountOfALargeResultIsTheServersAndTypingNeverWaitsForIt) {
    // 300,000 rows, one in a thousand holding the text; the window keeps
    // answering while the count runs.
    w.run("select seq, concat('row ', seq, if(seq % 1000 = 7, ' needle', '')) as t, seq * 2 as d "
          "from seq_1_to_300000");
    w.table()->setFocus();
    QTest::keyClick(w.table(), Qt::Key_F, Qt::ControlModifier);
    // Each keystroke starts the count again; the last one's count is the one shown.
    QTest::keyClicks(find()->field(), "NEED");
    QTest::keyClicks(find()->field(), "le");
    wait_found();
    auto other = test::connect(scratch->name());
    db::Outcome server =
        other->execute("select count(*) from seq_1_to_300000 where concat('row ', seq, "
                       "if(seq % 1000 = 7, ' needle', '')) like '%needle%'");
    ASSERT_TRUE(server.status);
    const qulonglong total = std::stoull(std::string(server.rows().cell(1, 0)));
    ASSERT_GT(total, 1u);
    EXPECT_EQ(find()->count_line()->text(),
              QStringLiteral("1 of %1 matches").arg(QLocale(QLocale::English).toString(total)));
    EXPECT_EQ(current(), (std::pair<std::size_t, std::size_t>{7, 1}));
}
