#pragma once

#include "ui/app_state.h"

#include <functional>

namespace sqlpane::ui {

class ResultEdits;

// Applies the pending edits of one result: the statements are shown first
// (copyable), then run on the worker in one transaction. After a commit
// the changed rows show what the server holds and the statements are one
// history entry; after a failure nothing is applied, the edits stay, the
// row is marked and the dialog says which and why. `then` runs after a
// commit.
void apply_edits(AppState& state, ResultEdits* edits, std::function<void()> then = {});

// Before something that would drop the pending edits of any result (a
// run, a connect elsewhere, closing the window): asks "apply, discard or
// cancel". True when it may go on now; after an apply that commits, `then`
// does it.
bool settle_edits(AppState& state, std::function<void()> then);

} // namespace sqlpane::ui
