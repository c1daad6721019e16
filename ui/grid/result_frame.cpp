#include "ui/grid/result_frame.h"

namespace sqlpane::ui {

Result_frame::Result_frame(QWidget* parent)
    : QFrame(parent), table_(new ResultGrid(this)), progress_(new QLabel(this)),
      pages_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("result_frame"));
    setFixedSize(frame_width, frame_height);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAlignment(Qt::AlignCenter);
    QFont big = progress_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    progress_->setFont(big);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(table_);
    pages_->addWidget(progress_);
    connect(table_, &ResultGrid::rows_arriving, this, &Result_frame::show_table);
}

void Result_frame::show_progress(const QString& text) {
    if (table_->streaming()) { // the rows so far, and the line over them
        table_->set_note(text);
        pages_->setCurrentWidget(table_);
        return;
    }
    progress_->setText(text);
    pages_->setCurrentWidget(progress_);
}

void Result_frame::show_table() {
    pages_->setCurrentWidget(table_);
}

} // namespace sqlpane::ui
