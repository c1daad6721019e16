#pragma once

#include "db/edits.h"
#include "db/progress.h"
#include "db/statements.h"
#include "db/user.h"
#include "db/worker.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sqlpane::ui {

// A connect's result: the open connection, or the library's text.
struct Connected {
    std::shared_ptr<db::User> user;
    std::string error;
};

// How a script went: the statements that ran one after another (each
// committed as it succeeded), the last one's outcome, and where it ended.
struct ScriptOutcome {
    std::optional<db::Outcome> last; // the last statement that succeeded
    // Every result set with columns, of every statement, in order; after a
    // failure, those that had ended before it.
    std::vector<std::shared_ptr<db::Rows>> results;
    std::size_t ran = 0;   // statements that succeeded
    std::size_t total = 0; // statements in the script, as the session read them
    // The statement that failed, or that a stop kept from running.
    std::optional<db::Statement> ended_at;
    std::string ended_line;     // its first line (UTF-8)
    std::uint64_t affected = 0; // rows they changed, summed
    double seconds = 0;
    std::string error;    // why it ended early (the library's text); empty when all ran
    bool stopped = false; // by the user
};

// Hands the window's database calls to one worker thread, one call at a
// time, and brings each result back to the window's thread by a queued
// call. The window's thread never waits on the network.
class DatabaseCalls : public QObject {
    Q_OBJECT
  public:
    enum class Kind { none, statement, lookup };

    explicit DatabaseCalls(QObject* parent = nullptr);
    ~DatabaseCalls() override;

    bool busy() const { return kind_ != Kind::none; }
    Kind kind() const { return kind_; }
    bool cancelling() const { return cancelling_; }
    double elapsed_s() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }
    const db::Progress& progress() const { return *progress_; }

    // A statement on `user`; `done` gets the outcome on the window's thread.
    // False, and nothing started, while another call runs. `arriving`, when
    // given, gets a result's rows on the window's thread as soon as its
    // columns are known, to show while the rest arrives (see db::Rows);
    // never for a call that was abandoned.
    bool run_statement(std::shared_ptr<db::User> user, std::string command,
                       std::function<void(db::Outcome)> done, db::WidthTable widths = {},
                       std::function<void(std::shared_ptr<const db::Rows>)> arriving = {});
    // A lookup, a create or a connect: `work` runs on the worker.
    bool run_lookup(std::function<db::Outcome()> work, std::function<void(db::Outcome)> done);
    bool run_connect(std::function<Connected()> work, std::function<void(Connected)> done);
    // The statements of `script` (UTF-8) on `user`, one after another, each
    // read in the sql_mode that the ones before it left and `encode`d for
    // the connection, until one fails or the run is stopped; `cancel` stops
    // the running one and runs none of the rest. `arriving`, when given, gets
    // each result set as it begins, with its statement's text (UTF-8), as
    // run_statement's does.
    using Encode = std::function<std::optional<std::string>(std::string_view utf8)>;
    using ResultArriving =
        std::function<void(std::shared_ptr<const db::Rows>, const std::string& statement)>;
    bool run_script(std::shared_ptr<db::User> user, std::string script, Encode encode,
                    std::function<void(ScriptOutcome)> done, db::WidthTable widths = {},
                    ResultArriving arriving = {});

    // Changes to a result's rows, applied on `user` by `work` on the
    // worker, as a statement is: a stop ends the running statement, and
    // the transaction is rolled back.
    bool run_edits(std::shared_ptr<db::User> user,
                   std::function<db::Applied(db::User&, db::Stop&)> work,
                   std::function<void(db::Applied)> done);

    // A statement is stopped by the server (KILL QUERY over a second
    // connection, only while the statement runs there, and again until it
    // ends; its socket is shut down when the server cannot be reached) and
    // reports the server's text; one not yet sent is not sent. Any other
    // call is abandoned at once and its result dropped.
    void cancel();

    // A statement that the window does not wait on (the names the editor
    // completes with): on a thread and a connection of its own (the same
    // login and default database, closed when nothing more is queued), so
    // that it never stands between the user and their statement and no stop
    // reaches it; never making the calls busy. `done` gets the outcome on
    // the window's thread, unless this object is gone by then.
    void run_background(const db::Login& login, std::string database, std::string command,
                        std::function<void(db::Outcome)> done);
    // The same for work of more than one statement: `work` runs on that
    // thread with that connection (null, and why, when it cannot be made),
    // then `done` on the window's thread.
    // Each lane has its thread and connection: the schema tree's reads
    // never wait behind the editor's names of 100,000 tables, nor those
    // behind the tree. Only the schema's lane is stopped by the user.
    enum class Lane { lookups, schema };
    using BackgroundWork = std::function<void(db::User*, const std::string& why)>;
    void run_background(const db::Login& login, std::string database, BackgroundWork work,
                        std::function<void()> done, Lane lane = Lane::lookups);
    // Stops the work asked for so far on the schema's lane: what is queued
    // runs with no connection ("stopped"), and the statement of what runs
    // is killed on the server.
    void stop_schema_reads();

    // Lets the worker close a connection, so the window never waits for it;
    // `with` (its SSH tunnel) goes once the connection is closed.
    void dispose(std::shared_ptr<db::User> user, std::shared_ptr<void> with = {});
    // What else `cancel` does for the next lookup (ends an SSH tunnel that
    // has not come up); forgotten when that call ends.
    void on_cancel(std::function<void()> also) { on_cancel_ = std::move(also); }

    // Waits (blocking) until the worker has nothing to do; for tests and
    // benchmarks that drive the window without its event loop.
    bool wait_idle(std::chrono::milliseconds timeout) { return worker_->wait_idle(timeout); }

  signals:
    void busy_changed(bool busy);

  private:
    // Posts results back to this object while it exists, never after.
    struct Relay {
        std::mutex mutex;
        DatabaseCalls* target = nullptr;
        void deliver(std::function<void()> call);
    };
    struct Canceller {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        const db::User* user; // whose statement it stops
    };
    template <class T> bool start(Kind kind, std::function<T()> work, std::function<void(T)> done);
    void end(quint64 call);
    void reap_cancellers(bool wait);
    // Hands what the worker sends for call `call` to `arriving` on the
    // window's thread, unless the call is over or abandoned by then.
    template <class... Args>
    std::function<void(Args...)> relay_arriving(quint64 call,
                                                std::function<void(Args...)> arriving) const;
    void reap_retired();
    // The kills still on their way for `user`'s statements; waited for on
    // the worker before its next statement starts.
    std::vector<std::shared_ptr<std::atomic<bool>>> pending_kills(const db::User* user) const;
    static void wait_for(const std::vector<std::shared_ptr<std::atomic<bool>>>& kills);

    // Statements and lookups run here. An abandoned lookup (a connect to a
    // host that never answers) keeps its worker busy until its time-out:
    // that worker is retired and left to finish, and a new one takes over.
    std::unique_ptr<db::Worker> worker_ = std::make_unique<db::Worker>();
    std::vector<std::unique_ptr<db::Worker>> retired_;
    // Background statements, and their connection (touched on that worker only).
    struct Background;
    struct BackgroundLane {
        std::shared_ptr<Background> state;
        std::unique_ptr<db::Worker> worker = std::make_unique<db::Worker>();
    };
    BackgroundLane lanes_[2];
    std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
    std::shared_ptr<db::Progress> progress_ = std::make_shared<db::Progress>();
    Kind kind_ = Kind::none;
    quint64 call_ = 0;
    bool cancelling_ = false;
    QElapsedTimer clock_;
    // The running statement's connection and whether it has come back.
    std::shared_ptr<db::User> statement_user_;
    std::shared_ptr<std::atomic<bool>> statement_finished_;
    std::shared_ptr<db::Stop> stop_; // the running statement's or script's
    std::vector<Canceller> cancellers_;
    std::function<void()> on_cancel_;
};

} // namespace sqlpane::ui
