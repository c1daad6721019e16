#include "tests/support/window.h"
#include "ui/editor/templates.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

class Recall : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("recall");
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch->name()));
    }
    // Runs each text in turn; a text that fails leaves no entry.
    void run_all(std::initializer_list<const char*> sqls) {
        for (const char* sql : sqls)
            w.run(sql);
        w.take_lines();
        w.take_dialogs();
    }
    // Presses a key in the editor, then says what the editor holds and which
    // diagnostic line (if any) was written.
    std::pair<std::string, std::string> press(char key) {
        QTest::keyClick(w.editor(), key == 'U' ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
        auto lines = w.take_lines();
        EXPECT_LE(lines.size(), 1u);
        return {w.editor()->toPlainText().toStdString(), lines.empty() ? "" : lines[0]};
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

struct KeyStep {
    char key;           // 'U' Shift+Up, 'D' Shift+Down
    std::string editor; // what the editor holds afterwards
    std::string line;   // the diagnostic line, empty for none
};

} // namespace

TEST_F(Recall, KeysWalkTheHistoryAndStopAtEitherEnd) {
    run_all({"select 'A'", "select 'B'", "select 'C'"});
    const KeyStep walk[] = {
        {'U', "select 'C'", "-1"}, {'U', "select 'B'", "-2"}, {'U', "select 'A'", "-3"},
        {'U', "select 'A'", ""},   {'D', "select 'B'", "-2"}, {'D', "select 'C'", "-1"},
        {'D', "select 'C'", ""},
    };
    w.editor()->setFocus();
    for (const KeyStep& step : walk) {
        SCOPED_TRACE(std::string(1, step.key) + " -> " + step.editor);
        auto [editor, line] = press(step.key);
        EXPECT_EQ(editor, step.editor);
        EXPECT_EQ(line, step.line);
    }
    EXPECT_EQ(w.state().history.tracker(), -1);
}

TEST_F(Recall, EmptyHistoryAndTheRestingPositionIgnoreTheKeys) {
    w.editor()->setPlainText("draft");
    w.editor()->setFocus();
    for (char key : {'U', 'D', 'D'}) {
        auto [editor, line] = press(key);
        EXPECT_EQ(editor, "draft");
        EXPECT_EQ(line, "");
    }
    // Right after a run the position rests: Down does nothing, Up shows the
    // command just run.
    w.run("select 1");
    w.take_lines();
    EXPECT_EQ(press('D'), (std::pair<std::string, std::string>{"select 1", ""}));
    w.editor()->setPlainText("changed");
    EXPECT_EQ(press('U'), (std::pair<std::string, std::string>{"select 1", "-1"}));
}

TEST_F(Recall, FailedRunKeepsThePositionAndAGoodRunResetsIt) {
    run_all({"select 'A'", "select 'B'", "select 'C'"});
    w.editor()->setFocus();
    press('U');
    press('U'); // at B, -2
    w.run("selec nonsense");
    EXPECT_EQ(w.take_dialogs().size(), 1u);
    EXPECT_EQ(w.state().history.tracker(), -2);
    EXPECT_EQ(press('U'), (std::pair<std::string, std::string>{"select 'A'", "-3"}));

    w.run("select 'D'");
    EXPECT_EQ(w.state().history.tracker(), 0);
    w.take_lines();
    EXPECT_EQ(press('U'), (std::pair<std::string, std::string>{"select 'D'", "-1"}));
    EXPECT_EQ(press('U'), (std::pair<std::string, std::string>{"select 'C'", "-2"}));
}

TEST_F(Recall, DropDownPicksFillTheEditorAndLeaveThePosition) {
    run_all({"select 'A'", "select 'B'", "select\n 'C'"});
    w.editor()->setFocus();
    press('U'); // -1

    ui::CaptionCombo* prev = w.combo("prev_commands");
    ASSERT_EQ(prev->choices(), (QStringList{"select 'A'", "select 'B'", "select\n 'C'"}));
    prev->pick(0);
    EXPECT_EQ(w.editor()->toPlainText(), "select 'A'");
    EXPECT_EQ(prev->caption(), "select 'A'");
    EXPECT_EQ(w.state().history.tracker(), -1);
    EXPECT_TRUE(w.take_lines().empty());
    EXPECT_EQ(press('U'), (std::pair<std::string, std::string>{"select 'B'", "-2"}));

    // A multi-line entry is one line in the list and whole in the editor.
    EXPECT_EQ(prev->itemText(2), "select 'C'");
    prev->pick(2);
    EXPECT_EQ(w.editor()->toPlainText(), "select\n 'C'");

    ui::CaptionCombo* popular = w.combo("popular");
    popular->pick(16); // the 17th template
    EXPECT_EQ(w.editor()->toPlainText(), "select * from tb_name");
    EXPECT_EQ(popular->caption(), "select * from tb_name");
    EXPECT_EQ(w.state().history.tracker(), -2);
    EXPECT_EQ(w.state().history.prev_commands_list().size(), 3);
    // Replacing the history's choices leaves the caption alone.
    w.run("select 'E'");
    EXPECT_EQ(prev->caption(), "select\n 'C'");
}

// Entries of any length show as one short line, their tooltips a screenful
// at most; a pick still puts the whole entry into the editor.
TEST(RecallLongEntries, TheListShowsAShortLineAndAPickTheWholeEntry) {
    struct Case {
        const char* what;
        QString entry;
        QString shown;
    };
    const QString spaces_then_text = QString(5000, QLatin1Char(' ')) + "select 1";
    const Case cases[] = {
        {"5 MB on one line", "select '" + QString(5'000'000, QLatin1Char('x')) + "'",
         "select '" + QString(ui::CaptionCombo::shown_length - 9, QLatin1Char('x')) +
             QChar(0x2026)},
        {"a thousand short lines", QStringLiteral("select 1,\n").repeated(1000),
         QStringLiteral("select 1, ").repeated(8).left(79) + QChar(0x2026)},
        {"a long run of blanks first", spaces_then_text, QString(QChar(0x2026))},
        {"short", "select 2", "select 2"},
    };
    ui::CaptionCombo combo(QStringLiteral("prev commands"));
    QStringList entries;
    for (const Case& c : cases)
        entries << c.entry;
    combo.set_choices(entries);
    for (int i = 0; i < combo.count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(combo.itemText(i), c.shown);
        EXPECT_LE(combo.itemText(i).size(), ui::CaptionCombo::shown_length);
        EXPECT_LE(combo.itemData(i, Qt::ToolTipRole).toString().size(), 4000);
        QString picked;
        QObject::connect(&combo, &ui::CaptionCombo::picked,
                         [&picked](const QString& text) { picked = text; });
        combo.pick(i);
        EXPECT_EQ(picked, c.entry); // whole, for the editor
        EXPECT_LE(combo.toolTip().size(), 4000);
    }
}

TEST_F(Recall, KeysActWhereverTheFocusIs) {
    run_all({"select 'A'"});
    QLineEdit* user = w.edit("username_db");
    user->setFocus();
    QTest::keyClick(user, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.editor()->toPlainText(), "select 'A'");
    EXPECT_EQ(user->text(), "root");
}
