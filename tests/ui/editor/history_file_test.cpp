/*
 * Checks how editor history is kept in a file: one encoded command per line, appended as commands
 * run, cut down once the count passes a cap, and read back newest-last. The tests compare two
 * views of the same file: what a HistoryFile returns from load, and the raw lines or permissions
 * on disk. Where a reload matters, a second HistoryFile or Window is built on the same path, so
 * the result can come only from disk and not from what the first one remembers. Each test works in
 * its own temporary folder, and tests that depend on SQLPANE_HISTFILE set it through a scoped
 * guard.
 */
#include "tests/support/private_file.h"
#include "tests/support/window.h"
#include "ui/editor/history_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using sqlpane::ui::HistoryFile;

namespace {

QList<QByteArray> file_lines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // Splitting "a\nb\n" gives "a", "b" and an empty tail. Only that one tail is dropped, so the
    // size equals the number of lines, an empty file gives none, and blank lines inside the file
    // still count.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Sets SQLPANE_HISTFILE for one scope and puts the earlier value back.
class HistFileVariable {
  public:
    explicit HistFileVariable(const QByteArray& value)
        : had_(qEnvironmentVariableIsSet("SQLPANE_HISTFILE")), old_(qgetenv("SQLPANE_HISTFILE")) {
        // The initializers have already saved the earlier state by now; saving it after this call
        // would record the new value instead.
        qputenv("SQLPANE_HISTFILE", value);
    }
    ~HistFileVariable() {
        if (had_)
            qputenv("SQLPANE_HISTFILE", old_);
        else
            qunsetenv("SQLPANE_HISTFILE");
    }

  private:
    // qgetenv returns an empty array both for an unset variable and for an empty one, so this flag
    // is what lets the destructor tell "unset it" from "set it to empty".
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(HistoryFile, EntriesRoundTripAsOneLineAndDamagedLinesAreRefused) {
    const char* commands[] = {
        "select 1",
        "select 'a',\n  'b'\nfrom dual",
        "select 'crlf'\r\n",
        "select \"quoted\" \\ backslash\ttab",
        "select '\xf0\x9f\x98\x80 caf\xc3\xa9'",
        "",
        "select '\x01\x1b'",
    };
    for (const char* c : commands) {
        const QString command = QString::fromUtf8(c);
        // An entry must not hold a raw line break, since the file is split on them. The commands
        // with \n and \r\n test this, and decode must still return them exactly.
        const QByteArray line = HistoryFile::encode(command);
        EXPECT_FALSE(line.contains('\n')) << line.toStdString();
        EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        EXPECT_EQ(HistoryFile::decode(line), command) << line.toStdString();
    }
    // Valid JSON is not enough: an array, a number, an object or two strings side by side are
    // refused too. The empty line is also damage, while the empty command above round-trips, so
    // its encoded form cannot be an empty line.
    for (const char* damaged :
         {"\"unterminated", "not json", "[\"x\"]", "\"a\",\"b\"", "", "123", "{}"})
        EXPECT_EQ(HistoryFile::decode(damaged), std::nullopt) << damaged;
}

// The check ignores case and looks at words rather than statement types: a plain select naming a
// Password column is refused, while 'identity' passes although it begins like IDENTIFIED.
TEST(HistoryFile, CommandsThatMayHoldASecretAreNeverWritten) {
    const struct {
        const char* command;
        bool secret;
    } cases[] = {
        {"CREATE USER ann IDENTIFIED BY 'x'", true},
        {"alter user ann identified with mysql_native_password", true},
        {"SET PASSWORD FOR ann = PASSWORD('x')", true},
        {"select Password from mysql.user", true},
        {"grant select on *.* to ann", false},
        {"select 'identity'", false},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("history");
    HistoryFile file(path);
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryFile::may_hold_secret(c.command), c.secret) << c.command;
        file.append(QString::fromUtf8(c.command));
    }
    // A fresh object reads the file, and exact equality shows both that the refused commands are
    // absent and that the harmless ones around them were kept in order.
    EXPECT_EQ(HistoryFile(path).load(),
              (QStringList{"grant select on *.* to ann", "select 'identity'"}));
    EXPECT_FALSE(file_lines(path).join('\n').contains("x'"));
}

TEST(HistoryFile, WritesPrivatelyLoadsTheNewestAndSkipsDamage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("deeper/folder/history"); // made on first write
    HistoryFile writer(path);
    EXPECT_TRUE(writer.load().isEmpty()); // no file yet: nothing, and no complaint
    for (int i = 0; i < 1200; ++i)
        writer.append(QStringLiteral("select %1,\n%1").arg(i));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(sqlpane::test::others_may_read(path));

    // Damage: a line cut short, an empty line, and binary junk with no line
    // break at its end, as a crash in the middle of a write leaves it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The length comes from sizeof, less the terminator, because the junk has a zero byte inside
    // it and a string length would stop there.
    const char junk[] = "\"cut sh\n\n\xff\xfe\x00junk";
    file.write(junk, sizeof junk - 1);
    file.close();
    // The file now ends without a line break, so this entry has to start on a new line. Glued to
    // the junk it would fail to decode and be lost.
    writer.append(QStringLiteral("select 'last'"));

    const QStringList loaded = HistoryFile(path).load();
    ASSERT_EQ(loaded.size(), HistoryFile::load_count);
    // Entries 201 to 1199 are 999, and the last one makes 1000, which is load_count. Damaged lines
    // therefore don't use up places among the newest entries.
    EXPECT_EQ(loaded.front(), QStringLiteral("select 201,\n201"));
    EXPECT_EQ(loaded[loaded.size() - 2], QStringLiteral("select 1199,\n1199"));
    EXPECT_EQ(loaded.back(), QStringLiteral("select 'last'"));
}

TEST(HistoryFile, TheFileIsCappedAndTwoWritersNeverMixTheirEntries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history");
    {
        HistoryFile seed(path);
        for (int i = 0; i < HistoryFile::cap - 500; ++i)
            seed.append(QStringLiteral("old %1").arg(i));
    }
    // Two windows, each past the cap, so that each rewrites the file while
    // the other appends. Long entries make a torn write visible.
    const QString filler(3000, QLatin1Char('x'));
    // Each thread builds its own HistoryFile, as separate windows would, so the two share nothing
    // but the file. Path and filler are captured by reference, which holds because both threads
    // are joined before those locals go.
    auto window = [&](QChar name) {
        HistoryFile file(path);
        file.load();
        for (int i = 0; i < 1000; ++i)
            file.append(QStringLiteral("%1 %2 ").arg(name).arg(i) + filler);
    };
    // With cap - 500 lines seeded and 1000 from each thread, cap + 1500 entries are offered, so
    // the file cannot stay within the cap without dropping old ones.
    std::thread a(window, QLatin1Char('a')), b(window, QLatin1Char('b'));
    a.join();
    b.join();

    const QList<QByteArray> lines = file_lines(path);
    EXPECT_LE(lines.size(), HistoryFile::cap);
    // Starting at -1 lets entry 0 pass the greater-than check below.
    int last[2] = {-1, -1};
    for (const QByteArray& line : lines) {
        const std::optional<QString> entry = HistoryFile::decode(line);
        ASSERT_TRUE(entry) << line.left(80).toStdString();
        if (entry->startsWith(QLatin1String("old ")))
            continue;
        // The filler has no spaces, so a whole entry such as "a 17 xxx" splits into exactly three
        // parts. A mixed or shortened one fails on the part count or on the filler.
        const QStringList parts = entry->split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[2], filler);
        const int who = parts[0] == QLatin1String("a") ? 0 : 1;
        // Gaps are allowed, since a rewrite may drop older entries; a repeated or reordered number
        // is not.
        EXPECT_GT(parts[1].toInt(), last[who]); // in order, never twice
        last[who] = parts[1].toInt();
    }
    EXPECT_EQ(last[0], 999); // each window's newest entry survived the other's rewrite
    EXPECT_EQ(last[1], 999);
}

// The promises of a private, whole file: a file others could read becomes
// the user's alone with one line said, and an entry past 64 KiB stays out
// of the file (and is not offered from one).
TEST(HistoryFile, StaysPrivateAndKeepsNoHugeEntries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history");
    {
        // Seeding through a plain QFile puts exactly cap lines in place without any append, so the
        // first rewrite happens at a known point below.
        QFile seed(path);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        for (int i = 0; i < HistoryFile::cap; ++i)
            seed.write(HistoryFile::encode(QStringLiteral("old %1").arg(i)) + '\n');
    }
    ASSERT_TRUE(sqlpane::test::let_others_read(path));
    ASSERT_TRUE(sqlpane::test::others_may_read(path));

    QStringList said;
    HistoryFile file(path, [&](const QString& text) { said << text; });
    EXPECT_EQ(file.load().size(), HistoryFile::load_count);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0],
              "sqlpane: the history " + path + " could be read by others; it is now yours alone");
    EXPECT_FALSE(sqlpane::test::others_may_read(path));

    // This is 70009 characters before encoding, over the 65536 bytes of 64 KiB.
    const QString huge = QStringLiteral("select '") + QString(70000, QLatin1Char('h')) + "'";
    file.append(huge);                              // kept for the session only
    file.append(QStringLiteral("select 'newest'")); // past the cap: a rewrite
    const QList<QByteArray> lines = file_lines(path);
    // The newest entry makes cap + 1 lines, and the rewrite keeps the latest cap - cap / 10, the
    // new one included. Leaving that slack means the next appends need no rewrite. The exact count
    // also shows that the huge entry was not written: it would have set off the rewrite one append
    // earlier, leaving one line more here.
    EXPECT_EQ(lines.size(), HistoryFile::cap - HistoryFile::cap / 10);
    EXPECT_EQ(lines.back(), HistoryFile::encode(QStringLiteral("select 'newest'")));
    for (const QByteArray& line : lines)
        ASSERT_LE(line.size(), HistoryFile::entry_cap);
    EXPECT_EQ(said.size(), 1); // nothing more to say
    // A rewrite must not bring back the wider permissions the file had at the start.
    EXPECT_FALSE(sqlpane::test::others_may_read(path));

    // A huge line already in a file is not offered.
    QFile append(path);
    ASSERT_TRUE(append.open(QIODevice::Append));
    append.write(HistoryFile::encode(huge) + '\n');
    append.close();
    // The huge line is last in the file, so load has to pass over it and end with the entry before
    // it.
    EXPECT_EQ(HistoryFile(path).load().back(), QStringLiteral("select 'newest'"));
}

// A history that is a symbolic link stays one through a rewrite.
TEST(HistoryFile, ARewriteLeavesALinkALink) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows shortcut is not a link that files are opened through";
#endif
    QTemporaryDir dir;
    const QString target = dir.filePath("real/history"), link = dir.filePath("history");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
    {
        QFile seed(target);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        for (int i = 0; i < HistoryFile::cap; ++i)
            seed.write(HistoryFile::encode(QStringLiteral("old %1").arg(i)) + '\n');
    }
    ASSERT_TRUE(QFile::link(target, link));
    HistoryFile file(link);
    EXPECT_EQ(file.load().size(), HistoryFile::load_count);
    file.append(QStringLiteral("select 'newest'")); // past the cap: a rewrite
    // Replacing the file at the link's own path would leave an ordinary file there and the target
    // unchanged. The link check and the target's line count together rule that out.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    const QList<QByteArray> lines = file_lines(target);
    EXPECT_EQ(lines.size(), HistoryFile::cap - HistoryFile::cap / 10);
    EXPECT_EQ(lines.back(), HistoryFile::encode(QStringLiteral("select 'newest'")));
}

TEST(HistoryFile, WhereItLivesAndWhenItCannotBeWritten) {
    {
        HistFileVariable off("/dev/null");
        EXPECT_EQ(HistoryFile::default_path(), std::nullopt);
    }
    {
        HistFileVariable off("");
        // Windows keeps no empty variables: setting one to "" unsets it.
        if (qEnvironmentVariableIsSet("SQLPANE_HISTFILE")) {
            // An empty value means no history at all, the same as /dev/null, rather than a
            // fallback to some usual place.
            EXPECT_EQ(HistoryFile::default_path(), std::nullopt);
            HistoryFile none;
            none.append(QStringLiteral("select 1")); // kept nowhere, and no complaint
            EXPECT_TRUE(none.load().isEmpty());
        }
    }
    {
        HistFileVariable named("/some/where/h");
        EXPECT_EQ(HistoryFile::default_path(), QStringLiteral("/some/where/h"));
    }

    // A folder that cannot be made, whoever runs the test: one line, once.
    QTemporaryDir dir;
    // A plain file stands where the history's parent folder would have to be, so creating that
    // folder fails even for an administrator, whom permission bits might not stop.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList complaints;
    HistoryFile file(dir.filePath("not-a-folder/history"),
                     [&](const QString& text) { complaints << text; });
    EXPECT_TRUE(file.load().isEmpty());
    file.append(QStringLiteral("select 1"));
    file.append(QStringLiteral("select 2"));
    // One load and two failed appends give a single message between them, so a user isn't told
    // again after every command.
    ASSERT_EQ(complaints.size(), 1);
    EXPECT_TRUE(complaints[0].startsWith("sqlpane: the history is not saved: "))
        << complaints[0].toStdString();
}

TEST(HistoryFile, ARestartedWindowRecallsTheLastRun) {
    REQUIRE_SERVER();
    QTemporaryDir dir;
    const QString path = dir.filePath("history");
    // The guard is declared before both windows and so outlives them; each finds the same history
    // through the variable.
    HistFileVariable named(QFile::encodeName(path));
    const QString multi = QStringLiteral("select 1 as one,\n  2 as two");
    {
        sqlpane::test::Window w;
        ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
        w.run(QStringLiteral("select 'first'"));
        w.run(multi);
        w.run(QStringLiteral("select 'pass' as identified")); // kept for the session only
        // The combo lists the command with "identified" during this run, though it must not reach
        // the file.
        EXPECT_EQ(w.combo("prev_commands")->choices().size(), 3);
        w.run(QStringLiteral("select nonsense from nowhere")); // fails: kept nowhere
    }
    // The first window is gone by now, so these choices come from the file. They are there without
    // connecting to a server.
    sqlpane::test::Window w;
    EXPECT_EQ(w.combo("prev_commands")->choices(),
              (QStringList{QStringLiteral("select 'first'"), multi}));
    w.editor()->setFocus();
    // Shift+Up steps back from the newest entry, so the two-line command comes first, with its
    // line break intact, and the older one on the next press.
    QTest::keyClick(w.editor(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.editor()->toPlainText(), multi);
    QTest::keyClick(w.editor(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("select 'first'"));
}
