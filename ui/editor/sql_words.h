#pragma once

namespace sqlpane::ui {

// The server's SQL words, space-separated and in lower case, as a built-in
// copy for before a connection.
const char* builtin_keywords();
const char* builtin_functions();

} // namespace sqlpane::ui
