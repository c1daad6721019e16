#pragma once

class QApplication;

namespace sqlpane::ui {

// The dark appearance with a dark-blue accent, set before any widget exists.
void apply_dark_theme(QApplication& app);

} // namespace sqlpane::ui
