#include "db/charset.h"

#include <mysql.h>

namespace sqlpane::db {

static std::string encoding_of(const MARIADB_CHARSET_INFO* info) {
    return info && info->encoding ? info->encoding : "";
}

std::string encoding_of_charset(unsigned number) {
    return encoding_of(mariadb_get_charset_by_nr(number));
}

std::string encoding_of_charset(const std::string& name) {
    return encoding_of(mariadb_get_charset_by_name(name.c_str()));
}

} // namespace sqlpane::db
