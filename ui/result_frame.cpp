/*
 * Wraps the grid in a fixed-size frame without margins, so the grid fills it; the frame owns the
 * grid.
 */
#include "ui/result_frame.h"

#include <QVBoxLayout>

namespace sqlpane::ui {

Result_frame::Result_frame(QWidget* parent) : QFrame(parent), table_(new ResultGrid(this)) {
    setObjectName(QStringLiteral("result_frame"));
    setFixedSize(frame_width, frame_height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

} // namespace sqlpane::ui
