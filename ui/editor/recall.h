#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

// Shift+Up: one step toward older history entries.
void up(AppState& state);
// Shift+Down: one step toward newer history entries.
void down(AppState& state);
// A pick from the previous-commands drop-down (justavalue: the picked entry).
void prev_com_add(AppState& state, const QString& justavalue);
// A pick from the popular-commands drop-down (popv: the picked template).
void pop_add(AppState& state, const QString& popv);

} // namespace sqlpane::ui
