#include "db/charset.h"

#include <mysql.h>

namespace sqlpane::db {

static std::string encoding_of(const MARIADB_CHARSET_INFO* info) {
    if (!info || !info->encoding)
        return "";
    const std::string name = info->encoding;
    return name == "LATIN1" ? "windows-1252" : name; // the server's latin1 is cp1252
}

std::string encoding_of_charset(unsigned number) {
    return encoding_of(mariadb_get_charset_by_nr(number));
}

std::string encoding_of_charset(const std::string& name) {
    return encoding_of(mariadb_get_charset_by_name(name.c_str()));
}

} // namespace sqlpane::db
