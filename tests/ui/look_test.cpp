// The window's own colours and spacing, read off a grab of the real widgets,
// and drop-downs that never pick by a stray key.
#include "tests/support/window.h"
#include "ui/connection/connection_bar.h"

#include <QAbstractItemView>
#include <QGridLayout>

#include <QStyleOptionFrame>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

TEST(Look, EveryButtonAndDropDownFaceIsTheControlColour) {
    Window w;
    const QImage shot = w.app().grab().toImage();
    std::vector<QWidget*> controls = {w.button("run"), w.button("find_dbs"), w.button("create_new"),
                                      w.button("connect"), w.button("save_connection")};
    for (const char* name : {"choose_db", "prev_commands", "popular", "saved_connections"})
        controls.push_back(w.combo(name));
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Away from the text (centred on buttons, at the left on drop-downs)
        // and from the border.
        const bool combo = qobject_cast<QComboBox*>(control) != nullptr;
        const QPoint inside = combo ? QPoint(control->width() - 30, control->height() / 2)
                                    : QPoint(5, control->height() / 2);
        const QPoint at = control->mapTo(&w.app(), inside);
        EXPECT_EQ(shot.pixelColor(at).name().toStdString(), "#233b7a");
        if (combo) { // the arrow's button, beside the arrow itself
            const QPoint arrow = control->mapTo(&w.app(), QPoint(control->width() - 4, 4));
            EXPECT_EQ(shot.pixelColor(arrow).name().toStdString(), "#233b7a");
        }
    }
}

TEST(Look, NoSpacingInTheBarsGridNorBetweenEditorAndRun) {
    Window w;
    auto* grid = qobject_cast<QGridLayout*>(w.app().connection_bar()->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->horizontalSpacing(), 0);
    EXPECT_EQ(grid->verticalSpacing(), 0);
    const QRect editor = w.editor()->geometry(), run = w.button("run")->geometry();
    EXPECT_EQ(editor.right() + 1, run.left());
    // The connect button fills its two rows, which touch.
    const QRect user = w.edit("username_db")->geometry();
    const QRect connect = w.button("connect")->geometry();
    EXPECT_EQ(connect.top(), 0);
    EXPECT_EQ(connect.bottom() + 1, w.app().connection_bar()->height());
    EXPECT_LE(user.top(), connect.top() + (grid->cellRect(0, 1).height() - user.height()) / 2 + 1);
}

TEST(Look, DatabaseNameEntryShowsItsPlaceholderWhole) {
    Window w;
    QLineEdit* entry = w.edit("name_of_database");
    QStyleOptionFrame option;
    option.initFrom(entry);
    option.rect = entry->rect();
    option.lineWidth = entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, entry);
    const QRect text = entry->style()->subElementRect(QStyle::SE_LineEditContents, &option, entry);
    const int needed = entry->fontMetrics().horizontalAdvance(entry->placeholderText());
    EXPECT_GE(text.width() - 4, needed); // the entry keeps 2 px of margin on each side
}

TEST(Look, AClosedDropDownIgnoresKeysThatWouldPick) {
    Window w;
    w.editor()->setPlainText("typed SQL");
    ui::CaptionCombo* popular = w.combo("popular");
    popular->setFocus();
    popular->showPopup();
    QTest::keyClick(static_cast<QWidget*>(popular->view()), Qt::Key_Escape);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_S})
        QTest::keyClick(popular, key);
    EXPECT_EQ(w.editor()->toPlainText(), "typed SQL");
    EXPECT_EQ(popular->caption(), "popular commands");
}

TEST(Look, EveryControlThatTakesFocusHasASpokenName) {
    Window w;
    int checked = 0;
    for (QWidget* widget : w.app().findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || widget->window() != &w.app())
            continue;
        ++checked;
        EXPECT_FALSE(widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_GE(checked, 12);
    const std::pair<const char*, const char*> entries[] = {{"username_db", "user"},
                                                           {"password_db", "password"},
                                                           {"charset_db", "charset"},
                                                           {"host_db", "host"},
                                                           {"name_of_database", "database name"}};
    for (auto [name, spoken] : entries)
        EXPECT_EQ(w.edit(name)->accessibleName().toStdString(), spoken) << name;
    EXPECT_EQ(w.editor()->accessibleName(), "SQL");
    EXPECT_EQ(w.button("run")->accessibleName(), "RUN");
    EXPECT_EQ(w.table()->accessibleName(), "result");
    ui::CaptionCombo* popular = w.combo("popular");
    popular->pick(3);
    EXPECT_EQ(popular->accessibleName(), "popular commands"); // its name, not the pick
    EXPECT_EQ(w.combo("choose_db")->accessibleName(), "select db");
    EXPECT_EQ(w.combo("prev_commands")->accessibleName(), "prev commands");
}

// Run on the 2560x1440 screen of every test process, and again by ctest on
// 1600x1000 and 1366x768 screens (SQLPANE_TEST_SCREEN): the window fits the
// screen's available area with nothing cut off; the result area and the
// editor keep their own sizes where there is room.
TEST(Screen, TheWindowFitsTheScreenItOpensOn) {
    Window w;
    ui::App& app = w.app();
    const QRect room = app.screen()->availableGeometry();
    SCOPED_TRACE(std::to_string(room.width()) + "x" + std::to_string(room.height()));
    // Fitted again once the window manager's frame is known.
    EXPECT_TRUE(QTest::qWaitFor([&] { return room.contains(app.frameGeometry()); }, 2000));
    EXPECT_LE(app.frameGeometry().width(), room.width());
    EXPECT_LE(app.frameGeometry().height(), room.height());
    const QSize frame = app.result_area()->size(), editor = w.editor()->size();
    if (room.width() >= 1930 && room.height() >= 1090) { // with room for a frame
        EXPECT_EQ(frame, QSize(1400, 500));
        EXPECT_EQ(editor, QSize(1250, 150));
    } else {
        EXPECT_LE(frame.width(), room.width());
        EXPECT_GE(frame.height(), 120); // still a table to scroll
        EXPECT_GE(editor.height(), 60);
    }
    // Every control and region whole inside the window.
    for (QWidget* child : app.findChildren<QWidget*>()) {
        if (!child->isVisible() || child->isWindow() || child->parentWidget() != &app)
            continue;
        const QRect at(child->mapTo(&app, QPoint(0, 0)), child->size());
        EXPECT_TRUE(app.rect().contains(at))
            << child->objectName().toStdString() << " at " << at.x() << "," << at.y() << " "
            << at.width() << "x" << at.height() << " in " << app.width() << "x" << app.height();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.button("run"), w.button("connect"), w.combo("popular"), w.edit("charset_db"),
             w.edit("ssh_key_db"), w.combo("saved_connections"), w.button("save_connection")}) {
        const QRect at(control->mapTo(&app, QPoint(0, 0)), control->size());
        EXPECT_TRUE(app.rect().contains(at)) << control->objectName().toStdString();
    }
}
