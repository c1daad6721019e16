/*
 * Puts recalled commands into the editor, replacing its whole text, whether they come from a step
 * through the history or a drop-down pick.
 */
#include "ui/editor/recall.h"

#include "ui/diagnostics.h"
#include "ui/editor/prompt.h"

namespace sqlpane::ui {
namespace {

void show(AppState& state, const std::optional<QString>& entry) {
    // With no entry to step to, the text being written stays.
    if (!entry)
        return;
    state.diagnostics->line(std::to_string(state.history.tracker()));
    replace_editor_text(state.com, *entry);
}

} // namespace

void up(AppState& state) {
    show(state, state.history.up());
}

void down(AppState& state) {
    show(state, state.history.down());
}

void prev_com_add(AppState& state, const QString& justavalue) {
    replace_editor_text(state.com, justavalue);
}

void pop_add(AppState& state, const QString& popv) {
    replace_editor_text(state.com, popv);
}

} // namespace sqlpane::ui
