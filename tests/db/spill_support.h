/*
 * Gives the spill tests a folder of their own and a query whose 300000 rows hold about 30 MB of
 * text.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace sqlpane::test {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed after.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::random_device random;
        // False means the name was taken, so another is drawn.
        do
            path = fs::temp_directory_path() / ("sqlpane-spill-" + std::to_string(random()));
        while (!fs::create_directory(path));
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Needs `cache` to exist: is_empty throws on a missing path.
    bool empty() const { return fs::is_empty(path / "cache"); }
};

inline const std::string select_sql =
    "select seq, repeat(char(65 + seq % 26), 80 + seq % 40) as v, "
    "if(seq % 9 = 0, null, seq * 3) as n from seq_1_to_300000";

} // namespace sqlpane::test
