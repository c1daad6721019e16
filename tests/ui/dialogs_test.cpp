// The program's own dialogs, as MessageBoxDialogs shows them: Enter and
// Escape never give the answer that drops, deletes, overwrites or replaces;
// only a click on it (or its key) does.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace sqlpane;

namespace {

// Button texts may carry an ampersand for the keyboard mnemonic, so it is dropped from a copy of
// the text before comparing. Null when no button matches, which the caller must check before it
// clicks.
QAbstractButton* button_named(QWidget* dialog, const QString& text) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->text().remove(QLatin1Char('&')) == text)
            return b;
    return nullptr;
}

} // namespace

TEST(Dialogs, EnterAndEscapeKeepAndOnlyTheActionDestroys) {
    const QStringList statements{"drop table `demo`.`t1`"};
    // One destructive dialog: make builds a fresh one for each key, and destroyed reads the answer
    // from the dialog after it closed.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QDialog>()> make;
        QString action; // the button that destroys
        std::function<bool(QDialog&)> destroyed;
    };
    // The cast holds only for dialogs that are message boxes, so the statements dialog is judged
    // by its result instead. clickedButton() is null while no button has been chosen.
    const auto clicked = [](QDialog& d, const QString& text) {
        auto& box = static_cast<QMessageBox&>(d);
        return box.clickedButton() && box.clickedButton()->text().remove('&') == text;
    };
    const Case cases[] = {
        {"a yes/no question (replace the file?)",
         [] { return ui::question_box(nullptr, "Save result as", "t.csv exists: replace it?"); },
         "Yes", [&](QDialog& d) { return clicked(d, "Yes"); }},
        {"a choice (apply, discard or cancel the edits)",
         [] {
             return ui::choice_box(nullptr, "changes not applied", "1 change: not applied yet.",
                                   {"apply", "discard", "cancel"});
         },
         "discard", [&](QDialog& d) { return clicked(d, "discard"); }},
        {"the statements of a drop",
         [&] {
             return ui::statements_dialog(nullptr, "drop", "cannot be undone", statements, "drop");
         },
         "drop", [](QDialog& d) { return d.result() == QDialog::Accepted; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Return and the keypad's Enter are different keys to Qt, so both are tried.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(key);
            const std::unique_ptr<QDialog> dialog = c.make();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            QTest::keyClick(dialog.get(), key);
            // Closing is checked as well as the answer: a key the dialog ignored would also
            // destroy nothing, yet leave it open.
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_FALSE(c.destroyed(*dialog));
        }
        // The action itself still answers a click.
        const std::unique_ptr<QDialog> dialog = c.make();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QAbstractButton* action = button_named(dialog.get(), c.action);
        // Stops here if the caption changed, before a null button is clicked.
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(action, Qt::LeftButton);
        EXPECT_TRUE(c.destroyed(*dialog));
    }
}
