#include "ui/palette.h"

#include <QPalette>
#include <QWidget>

namespace sqlpane::ui {

void paint_control(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Button, colours::control);
    p.setColor(QPalette::ButtonText, Qt::white);
    widget->setPalette(p);
}

void paint_background(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colours::window_background);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

} // namespace sqlpane::ui
