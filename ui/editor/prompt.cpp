#include "ui/editor/prompt.h"

#include "ui/palette.h"

#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextDocument>

namespace sqlpane::ui {

QString editor_text(const QPlainTextEdit* editor) {
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void replace_editor_text(QPlainTextEdit* editor, const QString& text) {
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
}

prompt::prompt(QWidget* parent)
    : QFrame(parent), com_(new QPlainTextEdit(this)),
      run_(new QPushButton(QStringLiteral("RUN\n(or press ctrl+Q)"), this)) {
    setObjectName(QStringLiteral("prompt"));
    com_->setObjectName(QStringLiteral("com"));
    com_->setAccessibleName(QStringLiteral("SQL"));
    com_->setFixedSize(editor_size);
    QFont font(QStringLiteral("calibiri"));
    font.setPointSize(14);
    com_->setFont(font);

    run_->setObjectName(QStringLiteral("run"));
    run_->setAccessibleName(QStringLiteral("RUN"));
    run_->setFixedSize(run_width, editor_size.height());
    paint_control(run_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(com_);
    layout->addWidget(run_);
}

void prompt::set_editor_size(QSize size) {
    com_->setFixedSize(size);
    run_->setFixedSize(run_width, size.height());
    layout()->activate(); // so that the window's layout sees the new size at once
}

} // namespace sqlpane::ui
