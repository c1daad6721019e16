/*
 * Drives a search bar over one SqlEditor, with a single text field that serves as search text or
 * line number depending on the mode. open() sets the mode, shows the widgets that fit it and puts
 * the focus in the field; buttons and Enter then lead to search(), replace_all() or go_to_line().
 * The editor does the matching and holds the selection, and each search starts from that
 * selection, so the bar keeps no position of its own. Outcomes are written to said_, which each
 * new action clears or overwrites.
 */
#include "ui/editor/find_bar.h"

#include "ui/editor/sql_editor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sqlpane::ui {

FindBar::FindBar(SqlEditor* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), label_(new QLabel(this)), find_(new QLineEdit(this)),
      replace_(new QLineEdit(this)), case_(new QCheckBox(QStringLiteral("match case"), this)),
      word_(new QCheckBox(QStringLiteral("whole word"), this)),
      next_(new QPushButton(QStringLiteral("next"), this)),
      previous_(new QPushButton(QStringLiteral("previous"), this)),
      replace_all_(new QPushButton(QStringLiteral("replace all"), this)), said_(new QLabel(this)) {
    setObjectName(QStringLiteral("find_bar"));
    find_->setObjectName(QStringLiteral("find_text"));
    find_->setAccessibleName(QStringLiteral("find"));
    replace_->setObjectName(QStringLiteral("replace_text"));
    replace_->setAccessibleName(QStringLiteral("replace with"));
    replace_->setPlaceholderText(QStringLiteral("replace with"));
    case_->setObjectName(QStringLiteral("match_case"));
    case_->setAccessibleName(case_->text());
    word_->setObjectName(QStringLiteral("whole_word"));
    word_->setAccessibleName(word_->text());
    next_->setObjectName(QStringLiteral("find_next"));
    next_->setAccessibleName(QStringLiteral("find next"));
    previous_->setObjectName(QStringLiteral("find_previous"));
    previous_->setAccessibleName(QStringLiteral("find previous"));
    replace_all_->setObjectName(QStringLiteral("replace_all"));
    replace_all_->setAccessibleName(replace_all_->text());
    said_->setObjectName(QStringLiteral("find_said"));
    // No member points to this button because nothing outside the constructor needs it; its parent
    // deletes it, as it does the other child widgets.
    auto* close = new QPushButton(QStringLiteral("\u00d7"), this);
    close->setObjectName(QStringLiteral("find_close"));
    close->setAccessibleName(QStringLiteral("close the find bar"));
    close->setFlat(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{label_, find_, replace_, case_, word_,
                                                      previous_, next_, replace_all_, said_})
        layout->addWidget(w);
    layout->addStretch(1);
    layout->addWidget(close);

    connect(next_, &QPushButton::clicked, this, &FindBar::find_next);
    connect(previous_, &QPushButton::clicked, this, &FindBar::find_previous);
    connect(replace_all_, &QPushButton::clicked, this, &FindBar::replace_all);
    connect(close, &QPushButton::clicked, this, &FindBar::close_bar);
    // The mode is looked up at the moment Enter is pressed, not when connecting, because open()
    // can change it between uses.
    connect(find_, &QLineEdit::returnPressed, this, [this] {
        if (mode_ == Mode::go_to_line)
            go_to_line();
        else
            find_next();
    });
    connect(replace_, &QLineEdit::returnPressed, this, &FindBar::replace_all);
    // An explicit hide keeps the bar out of sight when its parent is shown, until open() is
    // called.
    hide();
}

void FindBar::open(Mode mode) {
    mode_ = mode;
    const bool lines = mode == Mode::go_to_line;
    label_->setText(lines ? QStringLiteral("go to line") : QStringLiteral("find"));
    find_->setPlaceholderText(lines ? QStringLiteral("line number") : QStringLiteral("find"));
    replace_->setVisible(mode == Mode::replace);
    replace_all_->setVisible(mode == Mode::replace);
    for (QWidget* w : std::initializer_list<QWidget*>{case_, word_, next_, previous_})
        w->setVisible(!lines);
    said_->clear();
    // A selection within one line becomes the search text. One that spans lines is not taken, and
    // the field then keeps what it held before.
    if (!lines && editor_->hasSelectedText() &&
        !editor_->selectedText().contains(QLatin1Char('\n')))
        find_->setText(editor_->selectedText());
    else if (lines)
        find_->clear();
    show();
    find_->setFocus();
    find_->selectAll();
}

void FindBar::close_bar() {
    hide();
    editor_->setFocus();
}

bool FindBar::search(bool forward) {
    said_->clear();
    if (find_->text().isEmpty())
        return false;
    // From the selection's far end in the direction of travel.
    int line_from = 0, index_from = 0, line_to = 0, index_to = 0;
    int line = 0, index = 0;
    // With a match selected on one line from index 4 to 9, forward starts at 9 and backward at 4,
    // so the selected match is not simply found again.
    if (editor_->hasSelectedText()) {
        editor_->getSelection(&line_from, &index_from, &line_to, &index_to);
        line = forward ? line_to : line_from;
        index = forward ? index_to : index_from;
    } else {
        editor_->getCursorPosition(&line, &index);
    }
    // The text is matched literally, not as a regular expression, so count(*) finds just that. The
    // search wraps around the end of the text.
    const bool found = editor_->findFirst(find_->text(), false, case_->isChecked(),
                                          word_->isChecked(), true, forward, line, index);
    if (!found)
        said_->setText(QStringLiteral("not found"));
    return found;
}

bool FindBar::find_next() {
    return search(true);
}

bool FindBar::find_previous() {
    return search(false);
}

int FindBar::replace_all() {
    said_->clear();
    if (find_->text().isEmpty())
        return 0;
    int count = 0;
    // Groups the replacements for undo. Any new way out of the loop must still reach
    // endUndoAction(), or later edits would join the group.
    editor_->beginUndoAction();
    // From the top, without wrapping, so each match is replaced once.
    bool found = editor_->findFirst(find_->text(), false, case_->isChecked(), word_->isChecked(),
                                    false, true, 0, 0);
    while (found) {
        editor_->replace(replace_->text());
        ++count;
        // Goes on behind the text just put in, so replacing a with aa does not match its own
        // result and the loop ends.
        found = editor_->findNext();
    }
    editor_->endUndoAction();
    said_->setText(count == 1 ? QStringLiteral("1 replaced")
                              : QStringLiteral("%1 replaced").arg(count));
    return count;
}

bool FindBar::go_to_line() {
    bool ok = false;
    const int line = find_->text().trimmed().toInt(&ok);
    // Empty or non-numeric text leaves ok false and gets the same message as a number out of
    // range; the bar stays open for another try.
    if (!ok || line < 1 || line > editor_->lines()) {
        said_->setText(QStringLiteral("lines are 1 to %1").arg(editor_->lines()));
        return false;
    }
    // The editor counts lines from 0, so a typed 12 becomes 11.
    editor_->setCursorPosition(line - 1, 0);
    editor_->ensureLineVisible(line - 1);
    close_bar();
    return true;
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // A line edit leaves Escape unhandled, so the key arrives here from the fields too.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close_bar();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace sqlpane::ui
