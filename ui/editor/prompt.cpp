/*
 * Puts the SQL editor and its RUN button in one row with the find bar under it, and passes the
 * editor's key signals on to that bar. The editor merely emits requests; the connections made in
 * the constructor turn them into the bar's find, replace and go-to-line modes. Editor and button
 * have fixed sizes, so a new size has to come through set_editor_size.
 */
#include "ui/editor/prompt.h"

#include "ui/palette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sqlpane::ui {

QString editor_text(const SqlEditor* editor) {
    return editor->text();
}

void replace_editor_text(SqlEditor* editor, const QString& text) {
    editor->setPlainText(text);
}

// find_ is built from com_, so com_ must stay declared ahead of it.
prompt::prompt(QWidget* parent)
    : QFrame(parent), com_(new SqlEditor(this)),
      run_(new QPushButton(QStringLiteral("RUN\n(or press ctrl+Q)"), this)),
      find_(new FindBar(com_, this)) {
    setObjectName(QStringLiteral("prompt"));
    com_->setObjectName(QStringLiteral("com"));
    com_->setAccessibleName(QStringLiteral("SQL"));
    com_->setFixedSize(editor_size);

    run_->setObjectName(QStringLiteral("run"));
    run_->setAccessibleName(QStringLiteral("RUN"));
    run_->setFixedSize(run_width, editor_size.height());
    paint_control(run_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(com_);
    row->addWidget(run_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(find_);

    connect(com_, &SqlEditor::find_requested, find_, [this] { find_->open(FindBar::Mode::find); });
    connect(com_, &SqlEditor::replace_requested, find_,
            [this] { find_->open(FindBar::Mode::replace); });
    connect(com_, &SqlEditor::go_to_line_requested, find_,
            [this] { find_->open(FindBar::Mode::go_to_line); });
    // Escape is signalled with the bar hidden too, hence the test.
    connect(com_, &SqlEditor::escape_pressed, find_, [this] {
        if (find_->isVisible())
            find_->close_bar();
    });
}

void prompt::set_editor_size(QSize size) {
    com_->setFixedSize(size);
    // RUN keeps its width and follows only the height.
    run_->setFixedSize(run_width, size.height());
    layout()->activate(); // so that the window's layout sees the new size at once
}

} // namespace sqlpane::ui
