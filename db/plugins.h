#pragma once

#include <string>

namespace sqlpane::db {

// Where the client library finds its authentication plugins, when not where
// it was built to look: on Windows, the `plugin` folder beside the program
// that ships them. Empty: the library's own place. One implementation per
// platform.
std::string client_plugin_folder();

} // namespace sqlpane::db
