#pragma once

#include "db/login.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sqlpane::ui {

// What the command line sets, with the command-line client's names. No
// option takes a password: every user of the machine can read a command line.
struct StartOptions {
    std::optional<QString> user, host, charset, database;
    db::Tls tls;
    std::optional<QString> ssh, ssh_key; // the SSH host the server is reached through
    std::optional<QString> connection;   // a saved connection's name, to start with
};

// What parsing a command line came to: options to start with, or a text to
// print and the exit code to leave with (0 for --help and --version, 2 for
// a bad option or value).
struct ParsedOptions {
    StartOptions options;
    std::optional<QString> exit_text;
    int exit_code = 0;
};

ParsedOptions parse_start_options(const QStringList& arguments);

} // namespace sqlpane::ui
