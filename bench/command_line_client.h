#pragma once

#include <string>

// The command-line client (mariadb), for the figures the window is held
// against; one implementation per platform. Each is a child's whole work:
// it prints `wall_s` and returns the child's exit status.
namespace sqlpane::bench {

// `select` in batch mode, written to the file at `path`.
int cli_batch_child(const std::string& select, const std::string& path);
// `select` unbuffered (--quick), to its first row's line on a pipe.
int cli_quick_child(const std::string& select);

} // namespace sqlpane::bench
