#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

class SchemaTree;

// Wires the schema tree to the window: its reads on the look-ups' own
// connection (the same login and tunnel, never the user's session), and its
// actions as runs of the user's own.
void wire_schema(AppState& state, SchemaTree* tree);

// A name as it may be typed: bare where it is a plain identifier, else in
// backquotes.
QString typed_name(const QString& name);

} // namespace sqlpane::ui
