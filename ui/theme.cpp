/*
 * Gives the whole application its dark look by setting the Fusion style and then one palette,
 * mixed from the shared colours and a few local shades.
 */
#include "ui/theme.h"

#include "ui/palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace sqlpane::ui {

void apply_dark_theme(QApplication& app) {
    // Fusion draws its controls from the palette, whereas native styles may ignore parts of it.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor base("#1d1e1e"), panel("#2b2b2b"), disabled("#6b6f77");
    p.setColor(QPalette::Window, colours::window_background);
    p.setColor(QPalette::WindowText, colours::text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, panel);
    p.setColor(QPalette::Text, colours::text);
    p.setColor(QPalette::PlaceholderText, QColor("#8a919c"));
    p.setColor(QPalette::Button, colours::accent);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, colours::accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, panel);
    p.setColor(QPalette::ToolTipText, colours::text);
    p.setColor(QPalette::Link, QColor("#5a9bd8"));
    // Must follow the calls above: setColor without a group writes the disabled group too, and
    // would overwrite this grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    app.setPalette(p);
}

} // namespace sqlpane::ui
