/*
 * Sets an edit field over each named column of a grid and passes the texts to a ResultOrder as
 * filters. Typing restarts a short timer; its timeout, or Enter, runs apply(), which hands over
 * all texts at once and shows the count or the error that came back. The fields follow the grid
 * through an event filter on its paints and resizes. set_target() sets the grid and the order, and
 * either may be null.
 */
#include "ui/grid/filter_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>

#include <algorithm>

namespace sqlpane::ui {
namespace {
constexpr int toggle_room = 90;
}

FilterRow::FilterRow(QWidget* parent)
    : QWidget(parent), area_(new QWidget(this)), count_(new QLabel(this)) {
    setObjectName(QStringLiteral("filter_row"));
    setAccessibleName(QStringLiteral("filter rows"));
    count_->setObjectName(QStringLiteral("filter_count"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, toggle_room, 2); // the right end holds the frame's toggle
    layout->addWidget(area_, 1);
    layout->addSpacing(10);
    layout->addWidget(count_);
    // A line edit's height plus the margins of 2 above and below, so the row is as high with no
    // fields in it.
    setFixedHeight(QLineEdit().sizeHint().height() + 4);
    due_.setSingleShot(true);
    due_.setInterval(typing_ms);
    connect(&due_, &QTimer::timeout, this, &FilterRow::apply);
    hide();
}

void FilterRow::keep_clear_right(int pixels) {
    const int right = std::max(toggle_room, pixels);
    QMargins margins = layout()->contentsMargins();
    if (margins.right() == right)
        return;
    margins.setRight(right);
    layout()->setContentsMargins(margins);
}

void FilterRow::set_target(ResultGrid* grid, ResultOrder* order) {
    // The old pair is let go first; otherwise its paints and changes would still drive this row.
    if (grid_)
        grid_->removeEventFilter(this);
    if (order_)
        disconnect(order_, nullptr, this, nullptr);
    grid_ = grid;
    order_ = order;
    // Without this, build() would keep the old fields when the new grid shows the same rows.
    built_for_.reset();
    error_.clear();
    if (grid_)
        grid_->installEventFilter(this);
    if (order_)
        connect(order_, &ResultOrder::changed, this, [this] {
            if (!isVisible())
                return;
            // While filters are set the fields stay, and with them what is being typed.
            if (order_ && order_->filters().isEmpty() && grid_ && grid_->values() != built_for_)
                build(); // a new result: fields for its columns
            show_count();
        });
    if (isVisible()) { // else when it opens
        build();
        show_count();
    }
}

void FilterRow::open() {
    // Shown first, since place() does nothing while the row is hidden. build() can return early
    // and keep its fields, so place() is also called here.
    show();
    emit shown_changed(true);
    build();
    place();
    show_count();
    if (!fields_.empty()) {
        fields_.front()->setFocus();
        fields_.front()->selectAll();
    }
}

void FilterRow::close_row() {
    // A pending timeout would otherwise run apply() after the row has closed.
    due_.stop();
    for (QLineEdit* field : fields_)
        field->clear();
    if (order_)
        order_->set_filters({});
    error_.clear();
    hide();
    emit shown_changed(false);
    if (grid_)
        grid_->setFocus();
}

void FilterRow::build() {
    std::shared_ptr<const db::Rows> rows = grid_ ? grid_->values() : nullptr;
    if (rows == built_for_ && fields_.size() == (rows ? rows->column_count() : 0))
        return;
    built_for_ = rows;
    // deleteLater() keeps a field alive until control is back in the event loop, in case its own
    // event led here.
    for (QLineEdit* field : fields_)
        field->deleteLater();
    fields_.clear();
    if (!rows || !rows->has_header())
        return;
    const QStringList texts = order_ ? order_->filters() : QStringList();
    for (std::size_t c = 0; c < rows->column_count(); ++c) {
        auto* field = new QLineEdit(area_);
        const QString name = grid_->cell_text(0, c);
        field->setObjectName(QStringLiteral("filter_%1").arg(c));
        field->setAccessibleName(QStringLiteral("filter ") + name);
        field->setPlaceholderText(QStringLiteral("filter"));
        field->setToolTip(
            QStringLiteral(
                "Rows whose %1 holds this text; or =v, !=v, <v, >v, <=v, >=v, null, !null")
                .arg(name));
        if (qsizetype(c) < texts.size())
            field->setText(texts[qsizetype(c)]);
        field->installEventFilter(this);
        // textEdited comes from the user's edits alone, so setText() and clear() do not start the
        // timer. Each edit starts the pause over.
        connect(field, &QLineEdit::textEdited, this, [this] { due_.start(); });
        field->show();
        fields_.push_back(field);
    }
    place();
}

void FilterRow::place() {
    if (!grid_)
        return;
    if (!isVisible())
        return;
    // Cells are in the grid's coordinates, fields in area_'s. With the grid at global x 100 and
    // the area at 110, the offset is -10 and a cell at 50 puts its field at 40.
    const int offset = grid_->mapToGlobal(QPoint(0, 0)).x() - area_->mapToGlobal(QPoint(0, 0)).x();
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        const QRect cell = grid_->cell_rect(0, c);
        const QRect wanted(cell.left() + offset, 0, std::max(24, cell.width()), area_->height());
        if (fields_[c]->geometry() != wanted)
            fields_[c]->setGeometry(wanted);
        // A field outside the grid's view is not shown over the count.
        fields_[c]->setVisible(cell.right() >= grid_->viewport_rect().left() &&
                               cell.left() <= grid_->viewport_rect().right());
    }
}

void FilterRow::apply() {
    due_.stop();
    if (!order_)
        return;
    QStringList texts;
    // Empty texts are included, so that a text's position is its column number.
    for (QLineEdit* field : fields_)
        texts << field->text();
    error_ = order_->set_filters(texts);
    show_count();
}

void FilterRow::show_count() {
    if (!error_.isEmpty()) {
        count_->setText(error_);
        return;
    }
    count_->setText(order_ && grid_ && grid_->has_names() ? order_->summary() : QString());
}

bool FilterRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
        if (isVisible())
            place();
        // The event is only watched here; false lets the grid handle it.
        return false;
    }
    if (event->type() == QEvent::KeyPress && watched != grid_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // While the order is busy, Escape stops it and leaves the row open; otherwise it
            // closes the row.
            if (order_ && order_->busy())
                order_->stop();
            else
                close_row();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            apply();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sqlpane::ui
