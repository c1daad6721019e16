// The saved connections' file: what is kept, by whom, and what is never lost.
#include "ui/connection/saved_connections.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace sqlpane;
using ui::SavedConnection;
using ui::SavedConnections;

namespace {

// A connection with its fields filled in, so that comparing it after a reload notices a field that
// was not stored. The id is left unset, because save gives one out.
SavedConnection prod() {
    SavedConnection c;
    c.name = QStringLiteral("prod");
    c.user = QStringLiteral("app");
    c.host = QStringLiteral("db.example.org:3307");
    c.charset = QStringLiteral("utf8mb4");
    c.database = QStringLiteral("shop");
    c.tls_ca = QStringLiteral("/etc/ssl/ca.pem");
    c.tls_required = true;
    c.ssh = QStringLiteral("me@bastion");
    c.ssh_key = QStringLiteral("/home/me/.ssh/id_ed25519");
    return c;
}

TEST(SavedConnections, ASavedConnectionIsThereAfterARestartUnderTheSameId) {
    const QTemporaryDir dir;
    // The folder sqlpane does not exist yet in the new temporary folder, so the first save has to
    // make it.
    const QString path = dir.filePath(QStringLiteral("sqlpane/connections.json"));
    // The store is a temporary that is gone after this statement. What is read back below can only
    // have come from the file.
    std::optional<SavedConnection> saved = SavedConnections(path).save(prod());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->id.isEmpty());
    SavedConnections again(path); // the next run
    const std::vector<SavedConnection> list = again.load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], *saved);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps just the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u); // its owner's alone
#endif
    // Saved again under its name with another host, and renamed: the id,
    // under which its password is kept, stays.
    SavedConnection moved = prod();
    // prod() carries no id, so save can recognise the entry only by its name. It must reuse the
    // stored id instead of adding a second entry.
    moved.host = QStringLiteral("db2.example.org");
    const std::optional<SavedConnection> resaved = again.save(moved);
    ASSERT_TRUE(resaved);
    EXPECT_EQ(resaved->id, saved->id);
    ASSERT_TRUE(again.rename(saved->id, QStringLiteral("production")));
    const std::vector<SavedConnection> renamed = again.load();
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].id, saved->id);
    EXPECT_EQ(renamed[0].name, QStringLiteral("production"));
    EXPECT_EQ(renamed[0].host, QStringLiteral("db2.example.org"));
    // Deleting it leaves an empty list.
    ASSERT_TRUE(again.remove(saved->id));
    EXPECT_TRUE(again.load().empty());
    // Removing an id a second time is a failure with a reason, not a silent success.
    EXPECT_FALSE(again.remove(saved->id));
    EXPECT_EQ(again.error().toStdString(), "that saved connection is no longer there");
}

// Each save reads the list, changes it and writes it back. If two stores did that at once without
// waiting for each other, one would write over the other's new entry and the total would fall
// short of 80.
TEST(SavedConnections, TwoWindowsSavingAtOnceKeepEachOthersEntries) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connections.json"));
    auto save_many = [&](const QString& prefix) {
        // Each thread has a store of its own, as two windows would, so nothing but the file is
        // shared between them.
        SavedConnections window(path);
        for (int i = 0; i < 40; ++i) {
            SavedConnection c = prod();
            c.name = prefix + QString::number(i);
            // A failed ASSERT in here only leaves the lambda. That thread stops saving, and the
            // test still reaches both joins.
            ASSERT_TRUE(window.save(c)) << window.error().toStdString();
        }
    };
    std::thread first(save_many, QStringLiteral("a"));
    std::thread second(save_many, QStringLiteral("b"));
    first.join();
    second.join();
    // Twice 40 entries under different prefixes, counted by a third store once both threads have
    // ended.
    EXPECT_EQ(SavedConnections(path).load().size(), 80u);
}

TEST(SavedConnections, AListEditedByHandNamesEachEntryAndEachPasswordOnce) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connections.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first use of a name or id wins. Entry two repeats the name "dup", three repeats the id
    // "1", four has an empty id and five an empty name, so "dup" on host "first" and "kept"
    // remain, and four are left out.
    file.write(R"({"connections": [
        {"id": "1", "name": "dup", "host": "first"},
        {"id": "2", "name": "dup", "host": "second"},
        {"id": "1", "name": "other", "host": "same id"},
        {"id": "", "name": "no id"},
        {"id": "3", "name": ""},
        {"id": "4", "name": "kept"}]})");
    // Closing writes out what QFile still buffers; the store opens the file by its path and would
    // otherwise find it incomplete.
    file.close();
    SavedConnections store(path);
    const std::vector<SavedConnection> list = store.load();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, QStringLiteral("dup"));
    EXPECT_EQ(list[0].host, QStringLiteral("first"));
    EXPECT_EQ(list[1].name, QStringLiteral("kept"));
    // Entries left out are told through notice(), while error() stays empty because the list
    // itself could be read.
    EXPECT_TRUE(store.error().isEmpty());
    EXPECT_EQ(store.notice(), path + ": 4 entries repeat a name or an id, or are no entry: they "
                                     "are not shown, and kept in the file as they are");
}

// What the program does not use is kept through every change: entries it
// leaves out, fields it does not know, keys beside the list.
TEST(SavedConnections, ASaveKeepsWhatLoadingLeftOut) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connections.json"));
    // The file is closed when the lambda returns, so the bytes are on disk before a store looks at
    // them.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // Reads the raw JSON past the store, to see also what load() does not hand out.
    const auto document = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    // Loading uses only the first and the last entry. Those between repeat id "1", repeat the name
    // "prod", have a number as id, have a number as name, or are no object at all.
    write(R"({"version": 2, "connections": [
        {"id": "1", "name": "prod", "host": "a", "colour": "red"},
        {"id": "1", "name": "prod copy", "host": "b"},
        {"id": "2", "name": "prod", "host": "c"},
        {"id": 3, "name": "numbered id"},
        {"id": "4", "name": 5},
        "not an entry",
        {"id": "6", "name": "gone"}]})");
    SavedConnections store(path);
    const QJsonArray before = document().value("connections").toArray();
    SavedConnection added = prod();
    added.name = QStringLiteral("new");
    // Seven entries become eight with the new one at the end. Removing id "6" takes out index 6,
    // so the new one moves up to that place and seven are left.
    ASSERT_TRUE(store.save(added)) << store.error().toStdString();
    ASSERT_TRUE(store.remove(QStringLiteral("6")));
    // Two entries carry the id "1". Only the first, the one that loading uses, may be renamed; the
    // copy at index 1 is compared with its old form below.
    ASSERT_TRUE(store.rename(QStringLiteral("1"), QStringLiteral("production")));
    const QJsonObject after = document();
    EXPECT_EQ(after.value("version").toInt(), 2);
    const QJsonArray entries = after.value("connections").toArray();
    ASSERT_EQ(entries.size(), 7);
    // The used entry in its place, renamed, its unknown field kept.
    EXPECT_EQ(entries[0].toObject().value("name").toString(), "production");
    EXPECT_EQ(entries[0].toObject().value("host").toString(), "a");
    EXPECT_EQ(entries[0].toObject().value("colour").toString(), "red");
    // What loading left out, byte for byte as it was.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(entries[i], before[i]) << i;
    EXPECT_EQ(entries[6].toObject().value("name").toString(), "new");
    // With its name free, the other "prod" is now the one of that name.
    const std::vector<SavedConnection> list = store.load();
    // load() returns the entries by name, not in file order, which would be production, prod, new.
    // The entry at index 1 is still left out, as its id is taken.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "new");
    EXPECT_EQ(list[1].name, "prod");
    EXPECT_EQ(list[1].host, "c");
    EXPECT_EQ(list[2].name, "production");
}

TEST(SavedConnections, WhatIsNotAListIsNeverWrittenOver) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connections.json"));
    SavedConnections store(path);
    ASSERT_TRUE(store.save(prod()));
    // A crash mid-write leaves the new file beside the old: the old is read.
    QFile leftover(path + QStringLiteral(".new"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // The text stops in the middle of an entry. A store that preferred this file to the finished
    // one would find no list in it.
    leftover.write("{\"connections\": [{\"id\": \"x\", \"na");
    leftover.close();
    EXPECT_EQ(store.load().size(), 1u);
    // A file damaged by other hands: said, and left as it is.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first half of a JSON document lacks its closing brackets and so cannot be parsed.
    file.write(whole.left(whole.size() / 2));
    file.close();
    EXPECT_TRUE(store.load().empty());
    EXPECT_NE(store.error().indexOf(QStringLiteral("not a list of saved connections")), -1);
    SavedConnection other = prod();
    other.name = QStringLiteral("other");
    // Saving has to read the list first. When that fails it must refuse, since writing a fresh
    // list would wipe out what could still be rescued from the file.
    EXPECT_FALSE(store.save(other));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole.left(whole.size() / 2));
    // No name, nowhere to keep: said.
    EXPECT_FALSE(SavedConnections(dir.filePath(QStringLiteral("n.json"))).save({}));
    // A store without a path can be made and asked, but a save fails and leaves a reason in
    // error().
    SavedConnections nowhere(std::nullopt);
    EXPECT_FALSE(nowhere.save(prod()));
    EXPECT_FALSE(nowhere.error().isEmpty());
}

TEST(SavedConnections, TheOptionFileIsOneReadOnlyEntryWhosePasswordStaysInIt) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".my.cnf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The values come from the groups [client] and [mariadb]; the user "dumper" belongs to another
    // program's group and must not replace "reader". The key with underscores and the values in
    // quotes have to be understood as well.
    file.write("# mine\n[client]\nuser = reader\npassword = \"s3cret\"\nhost=db.local\n"
               "port=3310\n[mysqldump]\nuser=dumper\n[mariadb]\ndefault_character_set=latin1\n"
               "database = 'sales'\n");
    file.close();
    const std::optional<SavedConnection> entry = ui::option_file_entry(path);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->read_only);
    EXPECT_EQ(entry->name, QStringLiteral("~/.my.cnf"));
    EXPECT_EQ(entry->user, QStringLiteral("reader"));
    // Host and port are two keys in the file and are joined into the one form that the host field
    // takes.
    EXPECT_EQ(entry->host, QStringLiteral("db.local:3310"));
    EXPECT_EQ(entry->charset, QStringLiteral("latin1"));
    EXPECT_EQ(entry->database, QStringLiteral("sales"));
    // A missing file gives no entry at all, not an empty one.
    EXPECT_FALSE(ui::option_file_entry(dir.filePath(QStringLiteral("none"))));
    // Its password is read from the file when the entry is picked, never copied.
    EXPECT_EQ(ui::option_file_password(path), QStringLiteral("s3cret"));
}

} // namespace
