/*
 * Holds the fixed list of SQL templates and hands it out by reference. The entries are plain text
 * with placeholder words such as tb_name, col_name and condi, and nothing here fills them in or
 * checks them.
 */
#include "ui/editor/templates.h"

namespace sqlpane::ui {

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept. Later calls return the same object.
const QStringList& popularsqlcodes() {
    // The order here is the order callers see. A long entry is split into adjacent literals, which
    // the compiler joins: a comma between the two halves would make two entries, and the space
    // that ends the first half keeps the words apart.
    static const QStringList codes = {
        "create database if not exists db_name",
        "show databases",
        "drop database db_name",
        "create table if not exists tb_name (col_name datatype tab_constraint,col_name datatype "
        "tab_constraint)",
        "desc tb_name",
        "show tables",
        "alter table tb_name add col_name datatype,add col_name datatype",
        "alter table tb_name modify col_name datatype",
        "alter table tb_name drop column col_name",
        "alter table tb_name add constraint_name(col_name)",
        "alter table tb_name drop constraint_name",
        "drop table tb_name",
        "insert into tb_name (col1,col2) values (v1,v2)",
        "insert into tb_name values (v1,v2)",
        "update tb_name set col_name=new_val ,col_name=new_val where condi",
        "delete from tb_name where condi",
        "select * from tb_name",
        "select * from tb_name where condition group by col_name having condition order by "
        "col_name asc|desc",
        "select col_name as alias_col_name from tb_name",
        "select * from tb_name where col_name=value",
        "select * from tb_name where col_name like '%value%'",
        "select * from tb_name where col_name like '__value%'",
        "select * from tb_name where col_name is null",
        "select * from tb_name where col_name is not null",
        "select * from tb_name where col_name in (v1,v2,v3,v4)",
        "select * from tb_name where condi1 and condi2",
        "select count(col_name|*) as alias_name from tb_name where condi",
        "select count(distinct col_name) as alias_name from tb_name",
        "select sum(col_name) from tb_name",
        "select min(col_name) from tb_name",
        "select max(col_name) from tb_name",
        "select avg(col_name) from tb_name",
        "select col_name from tb1_name join tb2_name on tb1_name.col_name=tb2_name.col_name where "
        "condi",
        "select * from tb1_name cross join tb2_name",
        "select t1.col_name from tb1_name as t1 inner join tb2_name as t2 on "
        "t1.col_name=tb2.col_name",
        "select * from tb1_name natural join tb2_name",
    };
    return codes;
}

} // namespace sqlpane::ui
