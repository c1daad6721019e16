// No command-line client is built for Windows here: the figures held
// against it are taken on Linux.
#include "bench/command_line_client.h"

#include <cstdio>

namespace sqlpane::bench {

int cli_batch_child(const std::string&, const std::string&) {
    std::fputs("no command-line client on Windows\n", stderr);
    return 2;
}

int cli_quick_child(const std::string&) {
    std::fputs("no command-line client on Windows\n", stderr);
    return 2;
}

} // namespace sqlpane::bench
