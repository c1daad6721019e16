#include "ui/palette.h"

#include <QPalette>
#include <QWidget>

namespace sqlpane::ui {

// A style sheet rather than the palette: the style would shade a palette
// colour, and the faces are to be exactly the control colour.
void paint_control(QWidget* widget) {
    const QString control = colours::control.name();
    widget->setStyleSheet(
        QStringLiteral(
            "QPushButton, QComboBox { background-color: %1; color: white; border: 1px solid %2;"
            " border-radius: 3px; padding: 3px 8px; }"
            "QPushButton:pressed { border-color: white; }"
            "QPushButton:disabled, QComboBox:disabled { color: %3; }"
            "QComboBox::drop-down { background-color: %1; border: none; width: 18px; }"
            "QComboBox::down-arrow { image: none; width: 0; height: 0; }")
            .arg(control, colours::control.darker(140).name(), QStringLiteral("#8a919c")));
}

void paint_background(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colours::window_background);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

} // namespace sqlpane::ui
