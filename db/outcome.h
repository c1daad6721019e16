#pragma once

#include "db/rows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sqlpane::db {

// What every database operation returns: success with the result rows, or
// failure with the error text as the client library reports it. Texts are
// in the connection's character set.
struct Outcome {
    bool status = false;
    // The rows are shared: a view may show them while they are fetched.
    std::variant<std::shared_ptr<Rows>, std::string> data = std::make_shared<Rows>();
    // What the statement left in SHOW WARNINGS, one "<Level> (Code <n>): <text>" each.
    std::vector<std::string> warnings = {};
    // A statement without a result set: the rows it changed
    // (mysql_affected_rows) and the server's note on them (mysql_info, e.g.
    // "Rows matched: 3  Changed: 2  Warnings: 0"; empty when it has none).
    std::optional<std::uint64_t> affected_rows = {};
    std::string info = {};
    double seconds = 0; // from sending the statement to its last row
    // A result whose rows could not all be kept (memory or the disk for
    // them ran out): the statement still ran to its end, and what it sent
    // past the first `kept` of its `total` rows was read and dropped.
    struct KeptOnly {
        std::uint64_t kept = 0, total = 0;
        std::string why;
    };
    std::optional<KeptOnly> kept_only = {};
    // Every result set with columns that the statement sent, in order (a
    // CALL, or a call of several statements, sends more than one; rows()
    // is the first, or empty). After a failure: those that had ended
    // before it.
    std::vector<std::shared_ptr<Rows>> results = {};

    static Outcome success(Rows rows) { return {true, std::make_shared<Rows>(std::move(rows))}; }
    static Outcome success(std::shared_ptr<Rows> rows) { return {true, std::move(rows)}; }
    static Outcome failure(std::string text) { return {false, std::move(text)}; }

    const Rows& rows() const { return *std::get<std::shared_ptr<Rows>>(data); }
    Rows& rows() { return *std::get<std::shared_ptr<Rows>>(data); }
    const std::shared_ptr<Rows>& shared_rows() const {
        return std::get<std::shared_ptr<Rows>>(data);
    }
    const std::string& error() const { return std::get<std::string>(data); }
};

} // namespace sqlpane::db
