// On unix systems the client library is the system's, and so are its plugins.
#include "db/plugins.h"

namespace sqlpane::db {

std::string client_plugin_folder() {
    return {};
}

} // namespace sqlpane::db
