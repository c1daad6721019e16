/*
 * Runs database calls off the window's thread and carries their results back. A foreground call
 * goes through start(), which numbers it, posts its work to worker_ and has Relay queue the
 * result; the number is compared again on arrival, so a late result of an abandoned call is
 * dropped. A statement is cancelled by a helper thread that sends kills, a lookup by leaving its
 * worker behind. Background jobs bypass start() and use a lane with its own worker and connection.
 * What runs on other threads holds shared pointers and copies, because this object may be
 * destroyed first.
 */
#include "ui/database_calls.h"

#include <QMetaObject>

#include <chrono>
#include <tuple>
#include <type_traits>

namespace sqlpane::ui {
namespace {

constexpr unsigned kill_timeout_s = 2;
// A kill that arrives before its statement has reached the server's thread
// is lost: it is sent again, less and less often, until the statement ends.
constexpr auto first_kill_wait = std::chrono::milliseconds(100);
// The wait doubles up to this: 100, 200, 400, 800 and 1600 ms, then 2000 ms, since 3200 would
// exceed it.
constexpr auto longest_kill_wait = std::chrono::seconds(2);
// Past this the server takes the kills and the statement still runs: its
// socket is shut down.
constexpr auto kill_give_up = std::chrono::seconds(30);

// start() picks one of these overloads by its result type to turn an exception into a result, so a
// new result type for start() needs its own.
void fail(db::Outcome& outcome, const std::string& text) {
    outcome = db::Outcome::failure(text);
}
void fail(Connected& connected, const std::string& text) {
    connected = {nullptr, text};
}
void fail(ScriptOutcome& script, const std::string& text) {
    script.error = text;
}
void fail(db::Applied& applied, const std::string& text) {
    applied = {};
    applied.message = text;
}

} // namespace

// The lock is held across the test and the posting, so the destructor cannot clear `target`
// between them. Qt discards the queued call if the target is destroyed before handling it.
void DatabaseCalls::Relay::deliver(std::function<void()> call) {
    std::lock_guard lock(mutex);
    if (target)
        QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}

DatabaseCalls::DatabaseCalls(QObject* parent) : QObject(parent) {
    for (BackgroundLane& lane : lanes_)
        lane.state = std::make_shared<Background>();
    relay_->target = this;
}

// Clearing the target comes first, so results that arrive from now on go nowhere; taking the lock
// waits for a deliver() in progress. A running statement is then cancelled, and the wait for the
// kills is bounded by db::Worker::grace.
DatabaseCalls::~DatabaseCalls() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    if (kind_ == Kind::statement)
        cancel();
    reap_cancellers(true);
    // The worker's own destructor waits for the running call, briefly.
}

// To be called on the window's thread, as kind_, call_ and the other members have no lock. The
// result lives in a shared pointer so that the abandoned path can leave its release to a worker.
template <class T>
bool DatabaseCalls::start(Kind kind, std::function<T()> work, std::function<void(T)> done) {
    if (busy())
        return false;
    kind_ = kind;
    const quint64 call = ++call_;
    cancelling_ = false;
    clock_.start();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    if (kind == Kind::statement)
        statement_finished_ = finished;
    worker_->post(
        [relay = relay_, work = std::move(work), done = std::move(done), call, finished]() mutable {
            auto result = std::make_shared<T>();
            try {
                *result = work();
            } catch (const std::exception& e) {
                fail(*result, e.what());
            }
            // Set before the result is queued, after a failure too, so that the canceller stops
            // sending kills even while the window's thread is slow to handle the result.
            finished->store(true);
            relay->deliver([relay, done = std::move(done), result, call] {
                DatabaseCalls* self = relay->target; // only read on the window's thread
                if (!self)
                    return;
                // If a lookup is call 5, cancel() raises call_ to 6 and the next start() makes it
                // 7, so the late result 5 matches neither.
                if (self->call_ != call || self->kind_ == Kind::none) {
                    // Abandoned: what it opened is closed on the worker.
                    self->worker_->post([result]() mutable { result.reset(); });
                    return;
                }
                // Ending the call first makes busy() false, so `done` can start the next call
                // itself.
                self->end(call);
                done(std::move(*result));
            });
        });
    emit busy_changed(true);
    return true;
}

void DatabaseCalls::end(quint64 call) {
    if (call != call_)
        return;
    kind_ = Kind::none;
    cancelling_ = false;
    on_cancel_ = {};
    statement_user_.reset();
    statement_finished_.reset();
    stop_.reset();
    progress_->phase.store(db::Progress::idle, std::memory_order_relaxed);
    reap_cancellers(false);
    reap_retired();
    emit busy_changed(false);
}

// A stop pressed for the statement before may still be on its way (its own
// connection can take a while to open): the next statement on that
// connection waits on the worker until that kill has been answered or given
// up, so that a kill only ever stops the statement it was meant for.
std::vector<std::shared_ptr<std::atomic<bool>>>
DatabaseCalls::pending_kills(const db::User* user) const {
    // Gathered on the window's thread; the worker gets just the flags. The raw `user` pointers are
    // compared, not followed, and a statement's unfinished canceller still holds its connection,
    // so a new one cannot have the same address.
    std::vector<std::shared_ptr<std::atomic<bool>>> kills;
    for (const Canceller& c : cancellers_)
        if (c.user == user && !c.finished->load())
            kills.push_back(c.finished);
    return kills;
}

// The flags are waited for in turn, but the kills run side by side, so the wait lasts as long as
// the slowest.
void DatabaseCalls::wait_for(const std::vector<std::shared_ptr<std::atomic<bool>>>& kills) {
    for (const auto& kill : kills)
        while (!kill->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

template <class... Args>
std::function<void(Args...)>
DatabaseCalls::relay_arriving(quint64 call, std::function<void(Args...)> arriving) const {
    if (!arriving)
        return {};
    return [relay = relay_, call, arriving = std::move(arriving)](Args... args) {
        // The arguments are copied because the queued call outlives them: a `const std::string&`
        // is kept as a std::string.
        relay->deliver(
            [relay, call, arriving, args = std::make_tuple(std::decay_t<Args>(args)...)] {
                const DatabaseCalls* self = relay->target; // only read on the window's thread
                if (self && self->call_ == call && self->kind_ == Kind::statement)
                    std::apply(arriving, args);
            });
    };
}

bool DatabaseCalls::run_statement(std::shared_ptr<db::User> user, std::string command,
                                  std::function<void(db::Outcome)> done, db::WidthTable widths,
                                  std::function<void(std::shared_ptr<const db::Rows>)> arriving) {
    // Tested before the members below are touched: start() also refuses when busy, but by then
    // statement_user_ would no longer be the running call's connection, which cancel() needs.
    if (busy() || !user)
        return false;
    statement_user_ = user;
    const quint64 call = call_ + 1; // the number start() gives this call
    db::User::RowsArriving on_rows = relay_arriving(call, std::move(arriving));
    // Shared by execute() on the worker and by cancel()'s thread. Each call gets a new one, so a
    // stop does not carry over to the next.
    auto stop = std::make_shared<db::Stop>();
    const bool started = start<db::Outcome>(
        Kind::statement,
        [user, command = std::move(command), progress = progress_, widths,
         kills = pending_kills(user.get()), on_rows = std::move(on_rows), stop] {
            wait_for(kills);
            return user->execute(command, progress.get(), widths.wrap ? &widths : nullptr, on_rows,
                                 stop.get());
        },
        std::move(done));
    if (started)
        stop_ = stop;
    return started;
}

bool DatabaseCalls::run_edits(std::shared_ptr<db::User> user,
                              std::function<db::Applied(db::User&, db::Stop&)> work,
                              std::function<void(db::Applied)> done) {
    if (busy() || !user)
        return false;
    statement_user_ = user;
    auto stop = std::make_shared<db::Stop>();
    const bool started = start<db::Applied>(
        Kind::statement,
        [user, work = std::move(work), kills = pending_kills(user.get()), stop] {
            wait_for(kills);
            return work(*user, *stop);
        },
        std::move(done));
    if (started)
        stop_ = stop;
    return started;
}

// The loop ends with `ended_at` set when a statement fails, cannot be encoded or is held back by a
// stop, and unset when the script runs out. Such an end is a normal result with the counts so far,
// whereas an exception leaves just its text.
bool DatabaseCalls::run_script(std::shared_ptr<db::User> user, std::string script, Encode encode,
                               std::function<void(ScriptOutcome)> done, db::WidthTable widths,
                               ResultArriving arriving) {
    if (busy() || !user)
        return false;
    auto stop = std::make_shared<db::Stop>();
    statement_user_ = user;
    const quint64 call = call_ + 1; // the number start() gives this call
    ResultArriving on_result = relay_arriving(call, std::move(arriving));
    const bool started = start<ScriptOutcome>(
        Kind::statement,
        [user, script = std::move(script), encode = std::move(encode), progress = progress_, widths,
         kills = pending_kills(user.get()), stop, on_result = std::move(on_result)] {
            wait_for(kills);
            ScriptOutcome outcome;
            std::size_t held = 0; // what the kept results hold in memory
            // Taken after wait_for(), so the wait for an earlier kill is not counted in `seconds`.
            const auto began = std::chrono::steady_clock::now();
            db::StatementReader reader(script);
            while (std::optional<db::Statement> statement = reader.next(user->mode())) {
                if (stop->asked()) {
                    outcome.stopped = true;
                    outcome.ended_at = statement;
                    break;
                }
                std::optional<std::string> bytes = encode(statement->text(script));
                if (!bytes) {
                    outcome.error = "it holds characters that the connection's character set (" +
                                    user->charset_name() + ") cannot represent; it was not sent";
                    outcome.ended_at = statement;
                    break;
                }
                db::User::RowsArriving on_rows;
                if (on_result)
                    on_rows = [&on_result, text = std::string(statement->text(script))](
                                  std::shared_ptr<const db::Rows> rows) {
                        on_result(std::move(rows), text);
                    };
                db::Outcome ran =
                    user->execute(*bytes, progress.get(), widths.wrap ? &widths : nullptr, on_rows,
                                  stop.get(), held);
                // A set whose memory_bytes() is 50 MB with 40 MB spilled adds 10 MB to `held`,
                // which the next execute() is told. This comes before the status test, so that a
                // failed statement's finished sets are kept too.
                for (const auto& rows : ran.results)
                    held += rows->memory_bytes() - rows->spilled_bytes();
                outcome.results.insert(outcome.results.end(), ran.results.begin(),
                                       ran.results.end());
                if (!ran.status) {
                    // A plain failure sets `error` alone; a stop while the statement ran sets
                    // `stopped` and keeps the error text; a stop before it was sent sets `stopped`
                    // and leaves `error` empty.
                    outcome.stopped = stop->asked();
                    if (!outcome.stopped || ran.error() != db::stopped_before_sent)
                        outcome.error = ran.error(); // else stopped between two statements
                    outcome.ended_at = statement;
                    break;
                }
                ++outcome.ran;
                outcome.affected += ran.affected_rows.value_or(0);
                outcome.last = std::move(ran);
            }
            if (outcome.ended_at) {
                const std::string_view text = outcome.ended_at->text(script);
                outcome.ended_line = text.substr(0, text.find('\n'));
            }
            // If the third of five statements fails, `ran` is 2 and this gives 3; the reader then
            // passes over the last two without running them, and `total` is 5.
            outcome.total = outcome.ran + (outcome.ended_at ? 1 : 0);
            while (reader.next(user->mode()))
                ++outcome.total;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
            outcome.seconds = took.count();
            return outcome;
        },
        std::move(done));
    if (started)
        stop_ = stop;
    return started;
}

bool DatabaseCalls::run_lookup(std::function<db::Outcome()> work,
                               std::function<void(db::Outcome)> done) {
    return start<db::Outcome>(Kind::lookup, std::move(work), std::move(done));
}

// Runs as a lookup, so cancel() abandons a connect and sends no kill. A connection that opens
// after that is released with its result on the new worker.
bool DatabaseCalls::run_connect(std::function<Connected()> work,
                                std::function<void(Connected)> done) {
    return start<Connected>(Kind::lookup, std::move(work), std::move(done));
}

void DatabaseCalls::cancel() {
    if (kind_ == Kind::lookup) {
        // Taken out before it runs, and before end() clears it, so that it runs at most once.
        if (const auto also = std::exchange(on_cancel_, {}))
            also();
        end(call_); // the worker's result, when it comes, no longer matches a call
        ++call_;
        // Destroying the old worker here would wait for its call; it is kept until reap_retired()
        // finds it idle.
        retired_.push_back(std::exchange(worker_, std::make_unique<db::Worker>()));
        return;
    }
    if (kind_ != Kind::statement || cancelling_ || !statement_user_)
        return;
    cancelling_ = true;
    // The thread gets copies, since end() may reset the members while it runs and the destructor
    // may detach it.
    auto user = statement_user_;
    auto finished = statement_finished_;
    auto stop = stop_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    const db::Login login = user->login();
    const unsigned long id = user->connection_id();
    std::thread thread([user, finished, stop, done, login, id] {
        const auto give_up = std::chrono::steady_clock::now() + kill_give_up;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first_kill_wait);
        for (;;) {
            // running_on() is asked at each attempt, because it may name a connection other than
            // `user`; the id read at the start serves when it names none.
            const db::Stop::Kill kill = stop->stop([&] {
                const std::shared_ptr<db::User> on = stop->running_on();
                return db::User::kill_query(login, on ? on->connection_id() : id, kill_timeout_s)
                    .status;
            });
            if (kill == db::Stop::Kill::nothing_running)
                break; // ended, or never to be sent
            if (kill == db::Stop::Kill::failed || std::chrono::steady_clock::now() > give_up) {
                // The server cannot be told: the socket goes, and with it the statement.
                if (!finished->load()) {
                    const std::shared_ptr<db::User> on = stop->running_on();
                    (on ? on : user)->abort_io();
                }
                break;
            }
            // Gives the kill time to take effect, looking every 5 ms; if the statement still runs
            // after that, the loop sends another.
            const auto deadline = std::chrono::steady_clock::now() + wait;
            while (!finished->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (finished->load())
                break;
            wait = std::min(
                wait * 2, std::chrono::duration_cast<std::chrono::milliseconds>(longest_kill_wait));
        }
        // Each break above leads here: without this flag the next statement on the connection
        // would stay in wait_for().
        done->store(true);
    });
    cancellers_.push_back({std::move(thread), done, user.get()});
}

// One lane's state, shared with its posted jobs. `user`, `login` and `database` are touched on the
// lane's worker alone and need no lock; the atomics and the fields under running_mutex are also
// used by other threads.
struct DatabaseCalls::Background {
    std::unique_ptr<db::User> user;
    db::Login login;
    std::string database;
    std::atomic<int> queued{0};
    // Each job's number; those numbered up to `stopped_through` are stopped.
    std::atomic<quint64> posted{0}, stopped_through{0};
    // The job running now and its connection (id 0: none). A kill holds the
    // lock, so the job cannot end and another begin under it.
    std::mutex running_mutex;
    unsigned long running_id = 0;
    db::Login running_login;
};

void DatabaseCalls::run_background(const db::Login& login, std::string database,
                                   std::string command, std::function<void(db::Outcome)> done) {
    auto result = std::make_shared<db::Outcome>();
    run_background(
        login, std::move(database),
        [command = std::move(command), result](db::User* user, const std::string& why) {
            *result = user ? user->execute(command) : db::Outcome::failure(why);
        },
        [done = std::move(done), result] { done(std::move(*result)); });
}

void DatabaseCalls::run_background(const db::Login& login, std::string database,
                                   BackgroundWork work, std::function<void()> done, Lane lane) {
    BackgroundLane& on = lanes_[static_cast<std::size_t>(lane)];
    // Counted before posting, so a job that is just ending sees this one and keeps the connection
    // open for it.
    on.state->queued.fetch_add(1);
    // Tickets start at 1: with three jobs posted, a stop stores 3 and covers jobs 1 to 3, while
    // the next, 4, runs.
    const quint64 ticket = on.state->posted.fetch_add(1) + 1;
    on.worker->post([relay = relay_, background = on.state, login, database = std::move(database),
                     work = std::move(work), done = std::move(done), ticket]() mutable {
        const auto stopped = [&] { return ticket <= background->stopped_through.load(); };
        if (stopped()) { // nothing is sent
            work(nullptr, "stopped");
            if (background->queued.fetch_sub(1) == 1)
                background->user.reset();
            relay->deliver(std::move(done));
            return;
        }
        try {
            const bool same =
                background->user && background->database == database && background->login == login;
            if (!same) {
                // Dropped before the new one is opened: if that throws, `user` is null, so the
                // block below is skipped and `work` is not called twice.
                background->user.reset();
                // Names are few: they never go to disk.
                background->user = std::make_unique<db::User>(login, database, db::SpillPolicy{});
                background->login = login;
                background->database = database;
            }
        } catch (const std::exception& e) {
            work(nullptr, e.what());
        }
        if (background->user) {
            {
                // A stop stores its number before its thread takes this lock, so either stopped()
                // sees it here and no id is shown, or the kill can find the id while the job runs.
                std::lock_guard lock(background->running_mutex);
                background->running_id = stopped() ? 0 : background->user->connection_id();
                background->running_login = login;
            }
            if (stopped())
                work(nullptr, "stopped");
            else
                work(background->user.get(), {});
            std::lock_guard lock(background->running_mutex);
            background->running_id = 0;
        }
        if (background->queued.fetch_sub(1) == 1)
            background->user.reset(); // nothing more to do: closed
        relay->deliver(std::move(done));
    });
}

void DatabaseCalls::stop_schema_reads() {
    const std::shared_ptr<Background>& lane = lanes_[static_cast<std::size_t>(Lane::schema)].state;
    // Marked before the kill is sent, so that the jobs behind the killed one do not start on the
    // server.
    lane->stopped_through.store(lane->posted.load());
    auto done = std::make_shared<std::atomic<bool>>(false);
    // On its own thread, since both the lock and the server may keep it waiting. The kill is sent
    // once, not repeated as in cancel().
    std::thread thread([background = lane, done] {
        std::lock_guard lock(background->running_mutex);
        if (background->running_id != 0)
            db::User::kill_query(background->running_login, background->running_id, kill_timeout_s);
        done->store(true);
    });
    cancellers_.push_back({std::move(thread), done, nullptr});
    reap_cancellers(false);
}

// Queued behind whatever the worker is doing. This drops one reference: the connection closes here
// if nothing else holds it.
void DatabaseCalls::dispose(std::shared_ptr<db::User> user, std::shared_ptr<void> with) {
    if (user || with)
        worker_->post([user = std::move(user), with = std::move(with)]() mutable {
            user.reset();
            with.reset();
        });
}

void DatabaseCalls::reap_retired() {
    std::erase_if(retired_, [](const std::unique_ptr<db::Worker>& worker) {
        return worker->wait_idle(std::chrono::milliseconds(0));
    });
}

// The deadline is set once for the whole list, not per thread. With `wait`, threads still at work
// past it are detached, because destroying a joinable std::thread ends the program; without it
// they are left for a later pass.
void DatabaseCalls::reap_cancellers(bool wait) {
    const auto deadline = std::chrono::steady_clock::now() + db::Worker::grace;
    for (auto it = cancellers_.begin(); it != cancellers_.end();) {
        while (wait && !it->finished->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (it->finished->load()) {
            it->thread.join();
            it = cancellers_.erase(it);
        } else if (wait) {
            it->thread.detach(); // holds only what it owns
            it = cancellers_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace sqlpane::ui
