/*
 * Turns a cell's text into a finished Qt text layout and reads its size back in whole pixels,
 * rounded up so that the integer is not smaller than the text.
 */
#include "ui/grid/cell_layout.h"

#include <QTextOption>

#include <cmath>

namespace sqlpane::ui {

std::unique_ptr<QTextLayout> lay_out(const QString& text, const QFont& font, int wrap_width) {
    // QTextLayout breaks lines at U+2028, not at the control characters.
    QString lines = text;
    // The pair goes first: replaced singly, its two characters would become two separators with an
    // empty line between them.
    lines.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    lines.replace(QLatin1Char('\r'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(wrap_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

int laid_out_height(const QTextLayout& layout) {
    return static_cast<int>(std::ceil(layout.boundingRect().height()));
}

int laid_out_width(const QTextLayout& layout) {
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return static_cast<int>(std::ceil(widest));
}

} // namespace sqlpane::ui
