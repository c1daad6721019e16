#include "ui/dialogs.h"

#include <QMessageBox>

namespace sqlpane::ui {

void MessageBoxDialogs::error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}

void MessageBoxDialogs::info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

bool MessageBoxDialogs::ask(const QString& title, const QString& message) {
    return QMessageBox::question(parent_, title, message, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace sqlpane::ui
