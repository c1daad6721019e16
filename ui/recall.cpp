/*
 * Steps through the command history by a position counted back from its end, and puts the entry
 * found there into the editor.
 */
#include "ui/recall.h"

#include "ui/diagnostics.h"
#include "ui/text_codec.h"

namespace sqlpane::ui {
namespace {

// The entry at a negative position: -1 the newest.
void show_entry(AppState& state) {
    state.diagnostics->line(std::to_string(state.tracker));
    // With three entries, -1 gives index 2 and -3 gives index 0.
    const int index = static_cast<int>(state.prev_commands_list.size()) + state.tracker;
    replace_editor_text(state.com, state.prev_commands_list.at(index));
}

} // namespace

void up(AppState& state) {
    // Stops at the oldest entry; an empty history stops here too, its size being 0.
    if (-state.tracker == static_cast<int>(state.prev_commands_list.size()))
        return;
    --state.tracker;
    show_entry(state);
}

void down(AppState& state) {
    if (state.tracker == -1 || state.tracker == 0)
        return;
    ++state.tracker;
    show_entry(state);
}

void prev_com_add(AppState& state, const QString& justavalue) {
    replace_editor_text(state.com, justavalue);
}

void pop_add(AppState& state, const QString& popv) {
    replace_editor_text(state.com, popv);
}

} // namespace sqlpane::ui
