#pragma once

#include "db/edits.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sqlpane::ui {

class ResultGrid;

// Whether, and how, the rows of one grid's result can be changed. The
// table and its key are looked up once the result is whole and in view,
// on a connection of their own (never on the window's thread).
class ResultEdits : public QObject {
    Q_OBJECT
  public:
    // Looks up where `columns` can be changed; `done` on the window's thread.
    using TargetLookup = std::function<void(const std::vector<db::Column>& columns,
                                            std::function<void(db::EditTarget)> done)>;

    explicit ResultEdits(ResultGrid* grid);
    void set_target_lookup(TargetLookup lookup) { lookup_ = std::move(lookup); }

    // Asks where the result in the grid can be changed, unless that is
    // known or being asked, or the result is still arriving.
    void look_up();
    // Known once looked up for the result now shown.
    const std::optional<db::EditTarget>& target() const { return target_; }
    // One line for the result area: why the result is read-only; empty
    // when it can be edited, or is not known yet.
    QString line() const;

  signals:
    void changed();

  private:
    ResultGrid* grid_;
    TargetLookup lookup_;
    std::optional<db::EditTarget> target_;
    // The values the target was asked for: a new result forgets it.
    std::weak_ptr<const db::Rows> asked_;
};

} // namespace sqlpane::ui
