#include "ui/caption_combo.h"

#include <QKeyEvent>
#include <QStylePainter>

namespace sqlpane::ui {

QString one_line(const QString& text, int length) {
    // Only a bounded head is looked at, so that a multi-megabyte entry
    // costs no more than a short one; runs of spaces beyond what the head
    // can squeeze are rare enough to end in an ellipsis early.
    const qsizetype head = 8 * qsizetype(length);
    QString line = QStringView(text).left(head).toString().simplified();
    if (line.size() > length || text.size() > head)
        line = line.left(length - 1) + QChar(0x2026);
    return line;
}

namespace {

// A tooltip holds the whole of a long choice, up to a screenful.
QString tooltip_of(const QString& text) {
    constexpr qsizetype most = 4000;
    if (text.size() <= CaptionCombo::shown_length && !text.contains(QLatin1Char('\n')))
        return {};
    return text.size() > most ? text.left(most - 1) + QChar(0x2026) : text;
}

} // namespace

CaptionCombo::CaptionCombo(const QString& caption, QWidget* parent)
    : QComboBox(parent), caption_(caption) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(24);
    // Its first caption names it; a pick changes what it shows, not its name.
    setAccessibleName(caption);
    connect(this, &QComboBox::activated, this, &CaptionCombo::pick);
}

void CaptionCombo::set_caption(const QString& caption) {
    caption_ = caption;
    setToolTip(tooltip_of(caption));
    update();
}

void CaptionCombo::set_choices(const QStringList& choices) {
    clear();
    for (const QString& choice : choices) {
        addItem(one_line(choice, shown_length), choice);
        if (const QString tip = tooltip_of(choice); !tip.isEmpty())
            setItemData(count() - 1, tip, Qt::ToolTipRole);
    }
    update();
}

QStringList CaptionCombo::choices() const {
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all << itemData(i).toString();
    return all;
}

void CaptionCombo::pick(int index) {
    if (index < 0 || index >= count())
        return;
    const QString text = itemData(index).toString();
    set_caption(text);
    emit picked(text);
}

void CaptionCombo::keyPressEvent(QKeyEvent* event) {
    // Only the keys that open the list reach the drop-down; the arrows, the
    // page keys and typed letters would pick a choice while it is closed.
    const int key = event->key();
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    const bool opens = key == Qt::Key_Space || key == Qt::Key_F4 || key == Qt::Key_Return ||
                       key == Qt::Key_Enter || (alt && (key == Qt::Key_Down || key == Qt::Key_Up));
    if (opens)
        QComboBox::keyPressEvent(event);
    else
        event->ignore();
}

void CaptionCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(one_line(caption_, 4 * shown_length),
                                                  Qt::ElideRight, field.width());
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // The arrow, drawn here: a style sheet colours its button but has no
    // arrow of its own without an image.
    const QRectF button =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF centre = button.center();
    const QPointF arrow[] = {centre + QPointF(-4, -2), centre + QPointF(4, -2),
                             centre + QPointF(0, 3)};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white)
                                 : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawPolygon(arrow, 3);
}

} // namespace sqlpane::ui
