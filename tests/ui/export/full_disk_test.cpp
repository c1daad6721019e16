// A save onto a full file system, and over a file of another owner: a
// tmpfs mounted for the test, so Linux only, and only as root.
#include "tests/support/transfer.h"
#include "tests/support/window.h"
#include "ui/export/result_transfer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sqlpane;
using test::read_file;
using test::small_result;
using test::wait_transfer;
using test::Window;

// Needs root: a small tmpfs to fill, and a file of another owner to replace.
TEST(Save, AFullDiskSaysSoAndAReplacedFileKeepsItsOwnerGroupAndMode) {
    REQUIRE_SERVER();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounts a 1 MiB tmpfs and gives files away: run as root";
    QTemporaryDir dir;
    const QByteArray mount_point = QFile::encodeName(dir.filePath("small"));
    ASSERT_EQ(mkdir(mount_point.constData(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", mount_point.constData(), "tmpfs", 0, "size=1m"), 0)
        << std::strerror(errno);
    struct Unmount {
        QByteArray at;
        ~Unmount() { umount(at.constData()); }
    } unmount{mount_point};

    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
    // An old file owned by another user and group, mode 0640.
    const QString old_path = QString::fromLocal8Bit(mount_point) + "/result.csv";
    {
        QFile old(old_path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QByteArray old_native = QFile::encodeName(old_path);
    ASSERT_EQ(chown(old_native.constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(old_native.constData(), 0640), 0);

    // 3 MB of text into 1 MiB: the system's own text, the old file kept,
    // nothing else left behind.
    w.run("select seq, repeat('x', 100) from seq_1_to_30000");
    ASSERT_TRUE(w.app().transfer().save(old_path, ui::ExportFormat::csv));
    EXPECT_FALSE(wait_transfer(w.app().transfer()));
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].message, "the result could not be saved to " + old_path.toStdString() +
                                      ": No space left on device");
    EXPECT_EQ(read_file(old_path), "old");
    EXPECT_EQ(QDir(QString::fromLocal8Bit(mount_point)).entryList(QDir::Files),
              QStringList{"result.csv"});

    // A save that fits replaces it, keeping who owns it and its mode.
    w.run(small_result);
    ASSERT_TRUE(w.app().transfer().save(old_path, ui::ExportFormat::csv));
    EXPECT_TRUE(wait_transfer(w.app().transfer()));
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(read_file(old_path), "a,b,c\r\n1,x,\r\n4,y\tz,6\r\n");
    struct stat st {};
    ASSERT_EQ(stat(old_native.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
