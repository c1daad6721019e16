/*
 * Steps a negative offset back from the newest end of the command list, so putting older entries
 * in front does not disturb the recalled position.
 */
#include "ui/editor/history.h"

namespace sqlpane::ui {

void History::record(const QString& command) {
    tracker_ = 0;
    entries_.append(command);
}

void History::restore(const QStringList& older) {
    entries_ = older + entries_;
}

std::optional<QString> History::up() {
    // With two entries, a third step up finds -tracker_ equal to 2 and stops.
    if (-tracker_ == entries_.size())
        return std::nullopt;
    --tracker_;
    return at_tracker();
}

std::optional<QString> History::down() {
    if (tracker_ == -1 || tracker_ == 0)
        return std::nullopt;
    ++tracker_;
    return at_tracker();
}

} // namespace sqlpane::ui
