#include "db/user.h"
#include "db/plugins.h"

#include "db/error_text.h"
#include "db/handles.h"

#include <errmsg.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace sqlpane::db {
namespace {

constexpr unsigned connect_timeout_s = 10;

struct Opened {
    ConnectionHandle connection;
    std::string error;
};

// Whether the connection is encrypted, asked of the library's own TLS
// layer rather than told by a cipher name it may not know.
bool tls_in_use(MYSQL* connection) {
    const char* version = nullptr;
    return mariadb_get_infov(connection, MARIADB_CONNECTION_TLS_VERSION, &version) == 0;
}

// The one place connections are opened: the login's fields and a connect
// timeout, so that an address that never answers ends in the library's error
// instead of waiting for the operating system.
Opened open_connection(const Login& login, const char* database,
                       unsigned connect_timeout = connect_timeout_s, unsigned read_timeout_s = 0,
                       unsigned long flags = 0) {
    static const bool library_ready = mysql_library_init(0, nullptr, nullptr) == 0;
    if (!library_ready)
        return {nullptr, "the MySQL client library could not be initialised"};
    ConnectionHandle connection(mysql_init(nullptr));
    if (!connection)
        return {nullptr, "out of memory opening a connection"};
    mysql_options(connection.get(), MYSQL_SET_CHARSET_NAME, login.charset.c_str());
    mysql_options(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    static const std::string plugins = client_plugin_folder();
    if (!plugins.empty())
        mysql_options(connection.get(), MYSQL_PLUGIN_DIR, plugins.c_str());
    // Ask for TLS always; the library falls back to plain text only when the
    // server offers none and no verification was asked for.
    const my_bool on = 1;
    mysql_optionsv(connection.get(), MYSQL_OPT_SSL_ENFORCE, &on);
    if (!login.tls.ca.empty())
        mysql_optionsv(connection.get(), MYSQL_OPT_SSL_CA, login.tls.ca.c_str());
    if (login.tls.verify || !login.tls.ca.empty())
        mysql_optionsv(connection.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (login.pipe) {
        const unsigned pipe = MYSQL_PROTOCOL_PIPE;
        mysql_options(connection.get(), MYSQL_OPT_PROTOCOL, &pipe);
    }
    if (read_timeout_s) {
        mysql_options(connection.get(), MYSQL_OPT_READ_TIMEOUT, &read_timeout_s);
        mysql_options(connection.get(), MYSQL_OPT_WRITE_TIMEOUT, &read_timeout_s);
    }
    if (!mysql_real_connect(connection.get(), login.host.c_str(), login.user.c_str(),
                            login.password.c_str(), database, login.port,
                            login.socket.empty() ? nullptr : login.socket.c_str(), flags))
        return {nullptr, error_text(connection.get())};
    if (login.tls.required && !tls_in_use(connection.get()))
        return {nullptr, "TLS is required (--ssl), and the server does not offer it"};
    return {std::move(connection), {}};
}

std::vector<Column> describe_columns(MYSQL_RES* result) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<Column> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        columns[i].name.assign(fields[i].name, fields[i].name_length);
        columns[i].database.assign(fields[i].db, fields[i].db_length);
        columns[i].table.assign(fields[i].org_table, fields[i].org_table_length);
        columns[i].origin.assign(fields[i].org_name, fields[i].org_name_length);
        columns[i].alias.assign(fields[i].table, fields[i].table_length);
        columns[i].charset = fields[i].charsetnr;
        columns[i].type = fields[i].type;
        columns[i].length = fields[i].length;
        columns[i].flags = fields[i].flags;
    }
    return columns;
}

unsigned connection_charset(MYSQL* connection) {
    MY_CHARSET_INFO info{};
    mysql_get_character_set_info(connection, &info);
    return info.number;
}

// Whatever way a statement's fetch ends (success, a server error, out of
// memory, a failed later result set), what the server still has to send is
// read and dropped here, so the connection is ready for the next statement.
class Drain {
  public:
    explicit Drain(MYSQL* connection) : connection_(connection) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() {
        result.reset(); // freeing an unbuffered result reads its remaining rows
        while (mysql_more_results(connection_) && mysql_next_result(connection_) == 0)
            ResultHandle(mysql_use_result(connection_)).reset();
    }
    ResultHandle result;

  private:
    MYSQL* connection_;
};

// What a statement without a result set told.
struct Told {
    std::optional<std::uint64_t> affected_rows;
    std::string info;
    bool ok_packet = false; // its session changes (sql_mode among them) came with it
    std::optional<Outcome::KeptOnly> kept_only;
};

struct Fetch {
    Told* told = nullptr;
    bool with_header = false;
    std::size_t memory_limit = SIZE_MAX;
    Progress* progress = nullptr;
    const WidthTable* widths = nullptr;
    // Called on this thread once a result set's columns are known, before
    // any of its rows: the rows to read while they arrive.
    const std::function<void(std::shared_ptr<const Rows>)>* on_rows = nullptr;
    const SpillPolicy* spill = nullptr;
    // What results kept before this statement already hold in memory: the
    // spill threshold is for all of them together.
    std::size_t held_bytes = 0;
    const ReadWith* read_with = nullptr; // the session the rows are read in
};

// What a statement sent back: every result set with columns, in order (a
// CALL or a multi-statement call sends several; a statement without a
// result set none), and the error that ended it, if one did. On an error
// the results before the failing one are kept; rows of the failing one
// already handed to `on_rows` stay with their reader, complete up to the
// last one published.
struct Ran {
    std::vector<std::shared_ptr<Rows>> results;
    std::string error;
    bool failed = false;
};

// Streams one result set into Rows. Null with the error on failure.
std::shared_ptr<Rows> fetch_result(MYSQL* connection, MYSQL_RES* result, const Fetch& how,
                                   std::size_t held_bytes, std::string& error) {
    Progress* progress = how.progress;
    RowsBuilder builder(describe_columns(result));
    builder.set_limit(how.memory_limit);
    if (how.spill) {
        SpillPolicy spill = *how.spill;
        spill.threshold -= std::min(spill.threshold, held_bytes);
        builder.set_spill(std::move(spill));
    }
    if (how.widths)
        builder.set_width_table(*how.widths);
    if (how.read_with)
        builder.set_read_with(*how.read_with);
    if (how.with_header)
        builder.add_header(connection_charset(connection));
    if (how.on_rows)
        (*how.on_rows)(builder.shared());
    if (progress)
        progress->phase.store(Progress::receiving, std::memory_order_relaxed);
    std::uint64_t count = 0, bytes = 0;
    std::string not_kept; // why the rows after `count` are not kept
    try {
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            bytes += builder.add_row(row, mysql_fetch_lengths(result));
            ++count;
            if (progress) {
                if (count == 1)
                    progress->first_row_ns.store(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count(),
                        std::memory_order_relaxed);
                progress->rows.store(count, std::memory_order_relaxed);
                progress->bytes.store(bytes, std::memory_order_relaxed);
            }
        }
    } catch (const SpillError& e) {
        not_kept = std::string("the result is larger than memory and ") + e.what();
    } catch (const std::exception& e) {
        not_kept = std::string("the result does not fit in memory: ") + e.what();
    }
    if (!not_kept.empty()) {
        // The statement runs on to its end on the server whatever happens
        // here, and commits: the rest of what it sends is read and counted.
        std::uint64_t total = count + 1; // the row that could not be kept
        while (mysql_fetch_row(result))
            ++total;
        if (how.told && !how.told->kept_only)
            how.told->kept_only = Outcome::KeptOnly{count, total, std::move(not_kept)};
    }
    if (mysql_errno(connection) != 0) {
        error = error_text(connection);
        return nullptr;
    }
    return builder.finish_shared();
}

// Runs one statement and streams each of its result sets into Rows.
Ran run(MYSQL* connection, std::string_view command, const Fetch& how) {
    Ran ran;
    const auto fail = [&](std::string text) {
        ran.error = std::move(text);
        ran.failed = true;
        return std::move(ran);
    };
    if (how.progress)
        how.progress->start();
    // The protocol takes a statement of at most 4 GiB (and `long` is 32 bits on Windows).
    if (command.size() > 0xffffffffu)
        return fail("the statement is larger than 4 GiB, the most the server takes");
    if (mysql_real_query(connection, command.data(), static_cast<unsigned long>(command.size())) !=
        0)
        return fail(error_text(connection));
    Drain drain(connection);
    std::size_t held = how.held_bytes;
    bool status_told = false;
    for (;;) {
        drain.result.reset(mysql_use_result(connection));
        if (!drain.result) {
            if (mysql_field_count(connection) != 0)
                return fail(error_text(connection));
            // A statement's own status, unless result sets came first (a
            // CALL's last status is only the procedure's end).
            if (how.told && !status_told && ran.results.empty()) {
                how.told->affected_rows = mysql_affected_rows(connection);
                const char* info = mysql_info(connection);
                how.told->info = info ? info : "";
                how.told->ok_packet = true;
            }
            status_told = true;
        } else {
            std::string error;
            std::shared_ptr<Rows> rows =
                fetch_result(connection, drain.result.get(), how, held, error);
            if (!rows)
                return fail(std::move(error));
            held += rows->memory_bytes() - rows->spilled_bytes();
            ran.results.push_back(std::move(rows));
            drain.result.reset();
        }
        if (!mysql_more_results(connection))
            break;
        const int next = mysql_next_result(connection);
        if (next > 0)
            return fail(error_text(connection));
        if (next < 0)
            break;
    }
    return ran;
}

// The texts of SHOW WARNINGS, read before the commit.
std::vector<std::string> read_warnings(MYSQL* connection) {
    std::vector<std::string> texts;
    if (mysql_warning_count(connection) == 0)
        return texts;
    Ran ran = run(connection, "SHOW WARNINGS", {});
    if (ran.failed || ran.results.empty()) {
        texts.push_back("(the warnings could not be read: " + ran.error + ")");
        return texts;
    }
    const std::shared_ptr<Rows>& rows = ran.results.front();
    for (std::size_t r = 0; r < rows->row_count() && rows->column_count() >= 3; ++r)
        texts.push_back(std::string(rows->cell(r, 0)) + " (Code " + std::string(rows->cell(r, 1)) +
                        "): " + std::string(rows->cell(r, 2)));
    return texts;
}

// The first result set (or none) as the outcome's rows, and every one.
Outcome outcome_of(Ran ran) {
    if (ran.failed) {
        Outcome failed = Outcome::failure(std::move(ran.error));
        failed.results = std::move(ran.results);
        return failed;
    }
    Outcome outcome =
        Outcome::success(ran.results.empty() ? std::make_shared<Rows>() : ran.results.front());
    outcome.results = std::move(ran.results);
    return outcome;
}

// The first result set of a statement the program sends itself.
std::shared_ptr<Rows> first_result(MYSQL* connection, std::string_view command) {
    Ran ran = run(connection, command, {});
    return ran.failed || ran.results.empty() ? nullptr : std::move(ran.results.front());
}

// One statement over a connection of its own, closed when it returns.
// `command` is given the character set the connection speaks, and says
// why it cannot be written when it cannot.
using Command = std::function<std::string(const std::string& charset, std::string& why)>;
Outcome run_once(const Login& login, const Command& command,
                 unsigned connect_timeout = connect_timeout_s, unsigned read_timeout_s = 0) {
    Opened opened = open_connection(login, nullptr, connect_timeout, read_timeout_s);
    if (!opened.connection)
        return Outcome::failure(std::move(opened.error));
    const char* charset = mysql_character_set_name(opened.connection.get());
    std::string why;
    const std::string sql = command(charset ? charset : "", why);
    if (!why.empty())
        return Outcome::failure(std::move(why));
    return outcome_of(run(opened.connection.get(), sql, {}));
}

Outcome run_once(const Login& login, const std::string& command,
                 unsigned connect_timeout = connect_timeout_s, unsigned read_timeout_s = 0) {
    return run_once(
        login, [&](const std::string&, std::string&) { return command; }, connect_timeout,
        read_timeout_s);
}

bool mentions(std::string_view text, std::string_view word) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == b; }) != text.end();
}

} // namespace

void User::Closer::operator()(st_mysql* connection) const {
    mysql_close(connection);
}

User::User(const Login& login, const std::string& database, SpillPolicy spill, Opening opening)
    : login_(login), database_(database), spill_(std::move(spill)) {
    Opened opened =
        open_connection(login, database.c_str(), connect_timeout_s, 0,
                        opening == Opening::counting_matched_rows ? CLIENT_FOUND_ROWS : 0);
    if (!opened.connection)
        throw ConnectError(opened.error);
    connection_.reset(opened.connection.release());
    track_session();
}

void User::track_session() {
    std::shared_ptr<Rows> rows =
        first_result(connection_.get(), "SELECT @@SESSION.session_track_system_variables");
    if (rows && rows->row_count() == 1) {
        const std::string tracked(rows->cell(0, 0));
        std::string missing;
        for (const char* name : {"sql_mode", "time_zone", "collation_connection"})
            if (tracked != "*" && !mentions("," + tracked + ",", "," + std::string(name) + ","))
                missing += std::string(",") + name;
        if (!missing.empty())
            run(connection_.get(),
                "SET SESSION session_track_system_variables = " +
                    (tracked.empty()
                         ? "'" + missing.substr(1) + "'"
                         : "CONCAT(@@SESSION.session_track_system_variables, '" + missing + "')"),
                {});
    }
    read_session();
}

void User::read_session() {
    std::shared_ptr<Rows> rows =
        first_result(connection_.get(), "SELECT @@SESSION.sql_mode, @@SESSION.time_zone, "
                                        "@@SESSION.collation_connection");
    if (rows && rows->row_count() == 1 && rows->column_count() == 3) {
        sql_mode_ = rows->cell(0, 0);
        time_zone_ = rows->cell(0, 1);
        collation_ = rows->cell(0, 2);
    }
}

void User::take_tracked_session() {
    MYSQL* connection = connection_.get();
    {
        const char* data = nullptr;
        std::size_t length = 0;
        bool is_name = true;
        std::string* next = nullptr;
        for (int got = mysql_session_track_get_first(connection, SESSION_TRACK_SYSTEM_VARIABLES,
                                                     &data, &length);
             got == 0; got = mysql_session_track_get_next(
                           connection, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length)) {
            const std::string_view text(data, length);
            if (!is_name && next)
                *next = text;
            next = !is_name                         ? nullptr
                   : text == "sql_mode"             ? &sql_mode_
                   : text == "time_zone"            ? &time_zone_
                   : text == "collation_connection" ? &collation_
                                                    : nullptr;
            is_name = !is_name;
        }
    }
}

void User::note_session_changes(std::string_view command) {
    MYSQL* connection = connection_.get();
    // Tracking can be turned off by the user, and a statement that names the
    // mode, or runs a prepared one, may have changed it: the server's own
    // value is the truth then.
    if (mentions(command, "sql_mode") || mentions(command, "time_zone") ||
        mentions(command, "names") || mentions(command, "collation") ||
        mentions(command, "character") || mentions(command, "charset") ||
        mentions(command, "session_track") || mentions(command, "execute"))
        read_session();
    const char* schema = nullptr;
    if (mariadb_get_infov(connection, MARIADB_CONNECTION_SCHEMA, &schema) == 0)
        database_ = schema ? schema : "";
}

User::~User() = default;

Outcome User::execute(std::string_view command, Progress* progress, const WidthTable* widths,
                      const RowsArriving& on_rows, Stop* stop, std::size_t held_bytes) {
    MYSQL* connection = connection_.get();
    Told told;
    if (stop && !stop->begin())
        return Outcome::failure(stopped_before_sent);
    const ReadWith read_with{
        charset_name(), sql_mode_, time_zone_, database_, select_source(command, mode()),
        collation_};
    const auto started = std::chrono::steady_clock::now();
    Ran ran = run(connection, command,
                  {&told, true, memory_limit_, progress, widths, on_rows ? &on_rows : nullptr,
                   &spill_, held_bytes, &read_with});
    if (stop)
        stop->end(); // what follows is the program's own, and no stop reaches it
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (ran.failed)
        return outcome_of(std::move(ran));
    // Changes come with the statement's OK packet, which the next one replaces.
    if (told.ok_packet)
        take_tracked_session();
    std::vector<std::string> warnings = read_warnings(connection);
    // Committed at once: by the server itself when it runs in autocommit
    // mode and no transaction is open, which saves a round trip a
    // statement; else by an explicit COMMIT.
    unsigned int status = SERVER_STATUS_IN_TRANS;
    mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status);
    const bool committed =
        (status & SERVER_STATUS_AUTOCOMMIT) && !(status & SERVER_STATUS_IN_TRANS);
    if (!committed && mysql_commit(connection) != 0)
        return Outcome::failure(error_text(connection));
    note_session_changes(command);
    Outcome outcome = outcome_of(std::move(ran));
    outcome.warnings = std::move(warnings);
    outcome.affected_rows = told.affected_rows;
    outcome.kept_only = std::move(told.kept_only);
    outcome.info = std::move(told.info);
    outcome.seconds = took.count();
    return outcome;
}

namespace {

// The rows a statement matched: on a connection opened counting matched
// rows, an UPDATE's rows matched whether it changed them or not.
std::uint64_t rows_matched(MYSQL* connection) {
    const my_ulonglong affected = mysql_affected_rows(connection);
    return affected == my_ulonglong(-1) ? 0 : affected;
}

bool connection_lost(MYSQL* connection) {
    const unsigned code = mysql_errno(connection);
    return code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR;
}

} // namespace

User::Transaction User::run_transaction(const std::vector<std::string>& statements,
                                        const StepCheck& check, Stop* stop) {
    MYSQL* connection = connection_.get();
    Transaction t;
    const auto send = [&](std::string_view sql) {
        return mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) ==
               0;
    };
    const auto roll_back = [&](std::size_t at, std::string why) {
        t.failed_at = at;
        t.error = std::move(why);
        send("ROLLBACK"); // a lost connection rolls back on the server by itself
        return t;
    };
    if (!send("START TRANSACTION")) {
        t.error = error_text(connection);
        return t;
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (stop && !stop->begin())
            return roll_back(i, "stopped");
        const bool sent = send(statements[i]);
        if (stop)
            stop->end();
        if (!sent)
            return roll_back(i, error_text(connection));
        if (MYSQL_RES* result = mysql_store_result(connection)) // none is expected
            mysql_free_result(result);
        Step step{rows_matched(connection), mysql_insert_id(connection)};
        t.steps.push_back(step);
        // Counted, not read: a session that keeps no warning texts
        // (max_error_count = 0) still counts them.
        if (const unsigned count = mysql_warning_count(connection); count > 0) {
            const std::vector<std::string> warnings = read_warnings(connection);
            std::string why = "the server warned";
            for (std::size_t w = 0; w < warnings.size(); ++w)
                why += (w ? "; " : ": ") + warnings[w];
            if (warnings.empty())
                why += " " + std::to_string(count) + " time" + (count > 1 ? "s" : "");
            return roll_back(i, std::move(why));
        }
        if (std::string why = check ? check(i, step) : std::string(); !why.empty())
            return roll_back(i, std::move(why));
    }
    if (stop && stop->asked())
        return roll_back(statements.size(), "stopped");
    if (!send("COMMIT")) {
        t.unknown = connection_lost(connection);
        t.error = error_text(connection);
        if (!t.unknown)
            send("ROLLBACK");
        return t;
    }
    t.committed = true;
    return t;
}

Outcome User::find_dbs(const Login& login) {
    return run_once(login, "show databases");
}

Outcome User::create_new(const Login& login, const std::string& database) {
    return run_once(login, [&](const std::string& charset, std::string& why) -> std::string {
        const std::optional<std::string> name = quote_name(database, charset);
        if (!name)
            why = "the name is not text in the connection's character set (" + charset +
                  "), so it cannot be sent as a name";
        return "create database " + name.value_or("");
    });
}

Outcome User::kill_query(const Login& login, unsigned long id, unsigned timeout_s) {
    return run_once(login, "KILL QUERY " + std::to_string(id), timeout_s, timeout_s);
}

void User::abort_io() {
    mariadb_cancel(connection_.get());
}

unsigned long User::connection_id() const {
    return mysql_thread_id(connection_.get());
}

std::string User::tls_cipher() const {
    if (!tls_in_use(connection_.get()))
        return "";
    // Some TLS libraries (SCHANNEL under Wine) cannot name the cipher: the
    // protocol's version says at least that the connection is encrypted.
    if (const char* cipher = mysql_get_ssl_cipher(connection_.get()); cipher && *cipher)
        return cipher;
    const char* version = nullptr;
    mariadb_get_infov(connection_.get(), MARIADB_CONNECTION_TLS_VERSION, &version);
    return version && *version ? version : "cipher not told";
}

std::string User::server_version() const {
    const char* version = mysql_get_server_info(connection_.get());
    return version ? version : "";
}

std::string User::charset_name() const {
    const char* name = mysql_character_set_name(connection_.get());
    return name ? name : "";
}

} // namespace sqlpane::db
