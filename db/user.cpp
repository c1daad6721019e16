#include "db/user.h"

#include "db/error_text.h"

#include <optional>
#include <vector>

namespace sqlpane::db {
namespace {

struct Opened {
    ConnectionHandle connection;
    std::string error;
};

// The one place connections are opened: the given parameters and nothing
// else, so the client library's defaults apply to every other option.
Opened open_connection(const std::string& name, const std::string& password,
                       const std::string& host, const std::string& charset, const char* database) {
    static const bool library_ready = mysql_library_init(0, nullptr, nullptr) == 0;
    if (!library_ready)
        return {nullptr, "the MySQL client library could not be initialised"};
    ConnectionHandle connection(mysql_init(nullptr));
    if (!connection)
        return {nullptr, "out of memory opening a connection"};
    mysql_options(connection.get(), MYSQL_SET_CHARSET_NAME, charset.c_str());
    if (!mysql_real_connect(connection.get(), host.c_str(), name.c_str(), password.c_str(),
                            database, 0, nullptr, 0))
        return {nullptr, error_text(connection.get())};
    return {std::move(connection), {}};
}

std::vector<Column> describe_columns(MYSQL_RES* result) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<Column> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        columns[i].name.assign(fields[i].name, fields[i].name_length);
        columns[i].charset = fields[i].charsetnr;
        columns[i].flags = fields[i].flags;
        columns[i].type = fields[i].type;
    }
    return columns;
}

unsigned connection_charset(MYSQL* connection) {
    MY_CHARSET_INFO info{};
    mysql_get_character_set_info(connection, &info);
    return info.number;
}

// Runs one statement and streams its first result set into Rows. Later
// result sets (a CALL returns several) are read and dropped so that the
// connection is ready for the next statement. nullopt with the error text
// on failure, nothing half-read is kept.
std::optional<Rows> run(MYSQL* connection, std::string_view command, bool with_header,
                        std::string& error) {
    if (mysql_real_query(connection, command.data(), command.size()) != 0) {
        error = error_text(connection);
        return std::nullopt;
    }
    Rows rows;
    ResultHandle result(mysql_use_result(connection));
    if (!result) {
        if (mysql_field_count(connection) != 0) {
            error = error_text(connection);
            return std::nullopt;
        }
    } else {
        RowsBuilder builder(describe_columns(result.get()));
        if (with_header)
            builder.add_header(connection_charset(connection));
        std::size_t count = 0;
        try {
            for (; MYSQL_ROW row = mysql_fetch_row(result.get()); ++count)
                builder.add_row(row, mysql_fetch_lengths(result.get()));
        } catch (const std::exception& e) {
            // Out of memory: what was read is dropped, and freeing the result
            // reads the rest, so the connection stays usable.
            error = "the result does not fit in memory (" + std::to_string(count) +
                    " rows read): " + e.what();
            return std::nullopt;
        }
        if (mysql_errno(connection) != 0) {
            error = error_text(connection);
            return std::nullopt;
        }
        rows = builder.finish();
    }
    result.reset();
    for (;;) {
        const int next = mysql_next_result(connection);
        if (next < 0)
            break;
        if (next > 0) {
            error = error_text(connection);
            return std::nullopt;
        }
        ResultHandle extra(mysql_use_result(connection));
        if (extra)
            while (mysql_fetch_row(extra.get())) {
            }
        if (mysql_errno(connection) != 0) {
            error = error_text(connection);
            return std::nullopt;
        }
    }
    return rows;
}

} // namespace

std::string quote_identifier(std::string_view name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    quoted += '`';
    return quoted;
}

User::User(const std::string& name, const std::string& password, const std::string& host,
           const std::string& charset, const std::string& database) {
    Opened opened = open_connection(name, password, host, charset, database.c_str());
    if (!opened.connection)
        throw ConnectError(opened.error);
    connection_ = std::move(opened.connection);
}

Outcome User::execute(std::string_view command) {
    std::string error;
    std::optional<Rows> rows = run(connection_.get(), command, true, error);
    if (!rows)
        return Outcome::failure(std::move(error));
    if (mysql_commit(connection_.get()) != 0)
        return Outcome::failure(error_text(connection_.get()));
    return Outcome::success(std::move(*rows));
}

Outcome User::find_dbs(const std::string& name, const std::string& password,
                       const std::string& host, const std::string& charset) {
    Opened opened = open_connection(name, password, host, charset, nullptr);
    if (!opened.connection)
        return Outcome::failure(std::move(opened.error));
    std::string error;
    std::optional<Rows> rows = run(opened.connection.get(), "show databases", false, error);
    if (!rows)
        return Outcome::failure(std::move(error));
    return Outcome::success(std::move(*rows));
}

Outcome User::create_new(const std::string& name, const std::string& password,
                         const std::string& host, const std::string& charset,
                         const std::string& database) {
    Opened opened = open_connection(name, password, host, charset, nullptr);
    if (!opened.connection)
        return Outcome::failure(std::move(opened.error));
    std::string error;
    std::optional<Rows> rows =
        run(opened.connection.get(), "create database " + quote_identifier(database), false, error);
    if (!rows)
        return Outcome::failure(std::move(error));
    return Outcome::success(std::move(*rows));
}

unsigned long User::connection_id() const {
    return mysql_thread_id(connection_.get());
}

std::string User::charset_name() const {
    const char* name = mysql_character_set_name(connection_.get());
    return name ? name : "";
}

} // namespace sqlpane::db
