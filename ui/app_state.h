#pragma once

#include "db/server_weights.h"
#include "db/user.h"
#include "ssh/tunnel.h"
#include "ui/editor/history.h"
#include "ui/editor/history_file.h"

#include <QLabel>
#include <QStringList>

#include <functional>
#include <memory>

namespace sqlpane::ui {

class CaptionCombo;
class DatabaseCalls;
class Dialogs;
class Diagnostics;
class ResultGrid;
class Result_frame;
class SqlEditor;

// The program-wide state, owned by the window and handed to its regions.
struct AppState {
    std::shared_ptr<db::User> user_db;      // the current connection (a running call shares it)
    std::shared_ptr<ssh::Tunnel> tunnel;    // the SSH tunnel it goes through, if any
    std::function<void()> reconnect_tunnel; // when that tunnel has ended
    std::function<void()> names_changed;    // a statement may have changed what the server holds
    std::function<void()> session_moved;    // after a run: the session's database may be another
    bool user_db_check = false;             // a connect has succeeded
    History history;                        // commands that ran, and the recall position
    HistoryFile history_file;               // the same, kept across runs
    QStringList dbs_list;                   // names from the last lookup
    SqlEditor* com = nullptr;               // the SQL editor
    ResultGrid* table = nullptr;            // the result table in view
    Result_frame* results = nullptr;        // the result area: every result of the last run
    CaptionCombo* prev_commands = nullptr;
    QLabel* warnings = nullptr;     // "N warnings" after a run that left some
    QLabel* run_status = nullptr;   // what the server said of the last run
    DatabaseCalls* calls = nullptr; // every call to the server goes through here
    Dialogs* dialogs = nullptr;
    const Diagnostics* diagnostics = nullptr;
    // The collations' weights read from servers, kept for the run and on disk.
    std::shared_ptr<db::WeightCache> weights;
};

} // namespace sqlpane::ui
