/*
 * Lays the editor and the button out side by side at fixed sizes; both are children of the frame,
 * so Qt deletes them with it.
 */
#include "ui/prompt.h"

#include "ui/palette.h"

#include <QHBoxLayout>

namespace sqlpane::ui {

void paint_control(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Button, colours::control);
    p.setColor(QPalette::ButtonText, Qt::white);
    widget->setPalette(p);
}

prompt::prompt(QWidget* parent)
    : QFrame(parent), com_(new QPlainTextEdit(this)),
      run_(new QPushButton(QStringLiteral("RUN\n(or press ctrl+Q)"), this)) {
    setObjectName(QStringLiteral("prompt"));
    com_->setObjectName(QStringLiteral("com"));
    com_->setFixedSize(1250, 150);
    QFont font(QStringLiteral("calibiri"));
    font.setPointSize(14);
    com_->setFont(font);
    // Tab types a tab into the SQL instead of moving on to the button.
    com_->setTabChangesFocus(false);

    run_->setObjectName(QStringLiteral("run"));
    // As tall as the editor, so the two line up.
    run_->setFixedSize(150, 150);
    paint_control(run_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(com_);
    layout->addWidget(run_);
}

} // namespace sqlpane::ui
