// On Windows the client library ships with the program, its plugins in a
// folder beside it; MARIADB_PLUGIN_DIR, when set, is the library's to follow.
#include "db/plugins.h"

#include <cstdlib>

#include <windows.h>

namespace sqlpane::db {

std::string client_plugin_folder() {
    if (std::getenv("MARIADB_PLUGIN_DIR"))
        return {};
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH)
        return {};
    std::string folder(path, n);
    folder.erase(folder.find_last_of("\\/") + 1);
    folder += "plugin";
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return folder;
}

} // namespace sqlpane::db
