#pragma once

#include "db/user.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <memory>

namespace sqlpane::ui {

class CaptionCombo;
class Dialogs;
class Diagnostics;
class ResultGrid;

// The program-wide state, owned by the window and handed to its regions.
struct AppState {
    std::unique_ptr<db::User> user_db; // the current connection
    bool user_db_check = false;        // a connect has succeeded
    QStringList prev_commands_list;    // commands that ran, oldest first
    int tracker = 0;                   // history position, 0 or -1..-n
    QStringList dbs_list;              // names from the last lookup
    QPlainTextEdit* com = nullptr;     // the SQL editor
    ResultGrid* table = nullptr;       // the result table
    CaptionCombo* prev_commands = nullptr;
    Dialogs* dialogs = nullptr;
    const Diagnostics* diagnostics = nullptr;
};

} // namespace sqlpane::ui
