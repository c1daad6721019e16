/*
 * Ties the client library's connections and results to unique_ptr, so each is released when its
 * handle goes; an empty handle calls nothing.
 */
#pragma once

#include <mysql.h>

#include <memory>

namespace sqlpane::db {

struct ConnectionCloser {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
struct ResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

using ConnectionHandle = std::unique_ptr<MYSQL, ConnectionCloser>;
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

} // namespace sqlpane::db
