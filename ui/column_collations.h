#pragma once

#include "ui/app_state.h"
#include "ui/grid/result_order.h"

#include <functional>
#include <memory>
#include <vector>

namespace sqlpane::ui {

// Finds, on a connection of its own, how the result's columns named order
// on the server: a table's column by its collation (information_schema),
// anything else by the session's collation_connection when the result was
// read; then that collation's weights (kept once read, see WeightCache).
// `done` gets one entry per column, with a note wherever the order is not
// exactly the server's. Without a connection every column orders as its
// metadata says.
void look_up_collations(AppState& state, std::shared_ptr<const db::Rows> rows,
                        std::vector<std::size_t> columns,
                        std::function<void(ResultOrder::Collations)> done);

} // namespace sqlpane::ui
