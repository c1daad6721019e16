#pragma once

#include "db/login.h"
#include "db/outcome.h"
#include "db/progress.h"
#include "db/sql_lexis.h"
#include "db/sql_literals.h"
#include "db/stop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace sqlpane::db {

// Thrown when a User's connection cannot be opened. The message is the
// library's text; it never holds the password.
class ConnectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One open connection to the server with a chosen default database. Every
// statement that succeeds is committed at once.
class User {
  public:
    // `spill`: where a result larger than memory should hold goes (by
    // default, as the environment says).
    // `counting_matched_rows`: an UPDATE's affected rows are the rows it
    // matched, changed or not (CLIENT_FOUND_ROWS), as an apply counts them.
    enum class Opening { plain, counting_matched_rows };
    User(const Login& login, const std::string& database,
         SpillPolicy spill = SpillPolicy::from_environment(), Opening opening = Opening::plain);
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    // Runs command as one statement and fetches its whole result: row 0 the
    // column names, then the data rows; empty for a statement without a
    // result set. The outcome's rows() are its first result set. Never throws for database errors.
    // `progress`, when given, is kept up to date for other threads to read; `widths`, when given,
    // bounds what each value paints (see Rows::width_table). `on_rows`, when
    // given, is called on this thread before the first row with the rows to
    // read while they arrive (see Rows); a failure keeps those it published.
    // `stop`, when given, is how another thread stops the statement (see
    // Stop); one stopped before it was sent is not sent, and fails. Every
    // result set the statement sends is kept (Outcome::results), each one
    // handed to `on_rows` as it begins; `held_bytes`, what results kept
    // before this statement hold in memory, counts toward the spill
    // threshold, which is for them all together.
    using RowsArriving = std::function<void(std::shared_ptr<const Rows>)>;
    Outcome execute(std::string_view command, Progress* progress = nullptr,
                    const WidthTable* widths = nullptr, const RowsArriving& on_rows = {},
                    Stop* stop = nullptr, std::size_t held_bytes = 0);

    // One statement of run_transaction(): the rows it affected (on a
    // connection opened counting_matched_rows, the rows an UPDATE matched)
    // and the id an INSERT made.
    struct Step {
        std::uint64_t matched = 0;
        std::uint64_t insert_id = 0;
    };
    // Why a step is refused (its number, what it did): empty when it is not.
    using StepCheck = std::function<std::string(std::size_t, const Step&)>;
    struct Transaction {
        bool committed = false;
        // The statement that failed or was refused; SIZE_MAX for none (then
        // the COMMIT failed, or the transaction could not begin).
        std::size_t failed_at = SIZE_MAX;
        std::string error;
        // The connection was lost after the COMMIT was sent and before its
        // answer: whether it was committed is not known.
        bool unknown = false;
        std::vector<Step> steps;
    };
    // Runs `statements` in one transaction, START TRANSACTION to COMMIT,
    // whatever the session's autocommit. Each must succeed without a
    // warning (as the session counts them: it should record notes and keep
    // warnings) and pass `check`; else everything is rolled back.
    // `stop`, when given, can end the running statement (see db::Stop); a
    // stop asked before the COMMIT rolls everything back.
    Transaction run_transaction(const std::vector<std::string>& statements, const StepCheck& check,
                                Stop* stop = nullptr);
    // The server's databases, one name per row, no row of names.
    static Outcome find_dbs(const Login& login);
    // Creates the database named exactly `database`, sent as a quoted identifier.
    static Outcome create_new(const Login& login, const std::string& database);

    // Stops the statement running on connection `id`: KILL QUERY over a
    // short-lived connection of its own, which waits at most
    // `timeout_s` seconds to connect and for the answer.
    static Outcome kill_query(const Login& login, unsigned long id, unsigned timeout_s);

    // Shuts the connection's socket down, from any thread: a statement
    // running on it fails at once, and so does every later one.
    void abort_io();

    // The session's sql_mode, time_zone and default database as the server
    // last told them: read after connecting and after every statement that
    // may have changed them. Read them between calls, not while one runs.
    const std::string& sql_mode() const { return sql_mode_; }
    const std::string& time_zone() const { return time_zone_; }
    // collation_connection: how the session's literals compare.
    const std::string& collation() const { return collation_; }
    SqlMode mode() const { return SqlMode::of(sql_mode_); }
    const std::string& database() const { return database_; }

    unsigned long connection_id() const;
    // The TLS cipher the connection is encrypted with; empty when it is not.
    std::string tls_cipher() const;
    // The character set the connection speaks, as the server named it.
    std::string charset_name() const;
    // The server's version as it greeted the connection.
    std::string server_version() const;
    const Login& login() const { return login_; }

    // A result whose values would pass this many bytes fails as out of
    // memory does (for tests of that path; unlimited by default).
    void set_memory_limit(std::size_t bytes) { memory_limit_ = bytes; }
    // Where a result larger than memory should hold goes (by default, as
    // the environment says).
    void set_spill(SpillPolicy policy) { spill_ = std::move(policy); }

  private:
    // Asks the server to report changes of sql_mode and time_zone with
    // each statement, and reads their values now.
    void track_session();
    void read_session();
    // After a statement that succeeded: the sql_mode its OK packet told of,
    // then (once it is committed) whatever else it changed of the two.
    void take_tracked_session();
    void note_session_changes(std::string_view command);

    struct Closer {
        void operator()(st_mysql* connection) const;
    };
    std::unique_ptr<st_mysql, Closer> connection_;
    Login login_;
    std::string sql_mode_, time_zone_, collation_, database_;
    std::size_t memory_limit_ = SIZE_MAX;
    SpillPolicy spill_;
};

// The error of a statement stopped before it was sent.
inline constexpr const char* stopped_before_sent = "stopped before it was sent: nothing ran";

} // namespace sqlpane::db
