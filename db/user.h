#pragma once

#include "db/handles.h"
#include "db/outcome.h"

#include <stdexcept>
#include <string>
#include <string_view>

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
    User(const std::string& name, const std::string& password, const std::string& host,
         const std::string& charset, const std::string& database);

    // Runs command as one statement and fetches its whole result: row 0 the
    // column names, then the data rows; empty for a statement without a
    // result set. Never throws for database errors.
    Outcome execute(std::string_view command);

    // The server's databases, one name per row, no row of names.
    static Outcome find_dbs(const std::string& name, const std::string& password,
                            const std::string& host, const std::string& charset);
    // Creates the database named exactly `database`, sent as a quoted identifier.
    static Outcome create_new(const std::string& name, const std::string& password,
                              const std::string& host, const std::string& charset,
                              const std::string& database);

    unsigned long connection_id() const;
    // The character set the connection speaks, as the server named it.
    std::string charset_name() const;

  private:
    ConnectionHandle connection_;
};

// Backquotes an identifier, doubling every backquote inside it.
std::string quote_identifier(std::string_view name);

} // namespace sqlpane::db
