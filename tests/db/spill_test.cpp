// Where a result larger than memory goes on POSIX systems: a disk that
// fills or a folder that cannot be made or written stops keeping rows,
// never the statement, and says how many were kept of how many and why; the
// folder's mode, and the threshold from the environment.
#include "db/user.h"
#include "tests/db/spill_support.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sqlpane;
namespace fs = std::filesystem;
using test::select_sql;
using test::TempFolder;

TEST(Spill, AFolderThatCannotTakeTheRowsKeepsThoseSoFarAndTheStatementCompletes) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("spill");
    auto user = test::connect(scratch.name());
    TempFolder folder;
    // `says` is only the end of the expected reason; the loop puts "the result is larger than
    // memory and " before it.
    struct Case {
        const char* what;
        std::string cache;
        std::string says;
    };
    std::vector<Case> cases;
    // A path under a plain file can never be a folder.
    std::ofstream(folder.path / "plain") << "x";
    const std::string under_file = (folder.path / "plain" / "cache").string();
    cases.push_back({"not a folder", under_file, under_file + " cannot be made: Not a directory"});
    // Declared after `folder`, so destroyed before it: the mounts are gone when TempFolder removes
    // the tree, also when an assertion leaves the test early.
    struct Unmount {
        std::vector<std::string> at;
        ~Unmount() {
            for (const std::string& a : at)
                umount(a.c_str());
        }
    } unmount;
    // Mounting needs root; any other user runs the first case only.
    if (geteuid() == 0) { // a 4 MiB tmpfs to fill, and one that is read-only
        const fs::path small = folder.path / "small", read_only = folder.path / "ro";
        fs::create_directory(small);
        fs::create_directory(read_only);
        ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
        // Noted straight after its mount, so it is undone even if the second mount fails.
        unmount.at.push_back(small.string());
        ASSERT_EQ(mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0)
            << std::strerror(errno);
        unmount.at.push_back(read_only.string());
        cases.push_back({"a full disk", (small / "cache").string(), "the disk is full"});
        // Several levels are missing here, and the message is expected to name the whole path
        // asked for, not the level that failed.
        const std::string deep = (read_only / "home" / ".cache" / "sqlpane").string();
        cases.push_back(
            {"a read-only file system", deep, deep + " cannot be made: Read-only file system"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result's 30 MB or so pass 8 MiB long before the last row, and the 4 MiB of the small
        // disk cannot hold the rest, so every case ends with part of the rows.
        user->set_spill({8u << 20, c.cache});
        std::shared_ptr<const db::Rows> arrived;
        db::Outcome outcome = user->execute(
            select_sql, nullptr, nullptr, [&](std::shared_ptr<const db::Rows> r) { arrived = r; });
        ASSERT_TRUE(outcome.status) << outcome.error();
        ASSERT_TRUE(arrived);
        ASSERT_TRUE(outcome.kept_only);
        // Row 0 is the heading, so this is both the number of data rows and the index of the last
        // one. As `seq` starts at 1, that row's first cell must hold the same number.
        const std::size_t kept = arrived->row_count() - 1;
        EXPECT_GT(kept, 1000u);
        EXPECT_LT(kept, 300000u);
        EXPECT_EQ(outcome.kept_only->kept, kept);
        EXPECT_EQ(outcome.kept_only->total, 300000u);
        EXPECT_EQ(outcome.kept_only->why, "the result is larger than memory and " + c.says);
        EXPECT_EQ(arrived->cell(kept, 0), std::to_string(kept)); // the last row whole
        // The connection is ready for the next statement.
        db::Outcome next = user->execute("select 'next'");
        ASSERT_TRUE(next.status) << next.error();
        EXPECT_EQ(next.rows().cell(1, 0), "next");
    }

    // What the statement did is done, and committed, however few rows are kept.
    ASSERT_TRUE(user->execute("create table big (id int primary key, v text) "
                              "select seq as id, repeat('v', 100) as v from seq_1_to_200000")
                    .status);
    user->set_spill({8u << 20, under_file});
    // Of 200000 rows 100 stay, so 199900 come back, some 20 MB against a threshold of 8 MiB.
    db::Outcome deleted = user->execute("delete from big where id > 100 returning id, v");
    ASSERT_TRUE(deleted.status) << deleted.error();
    ASSERT_TRUE(deleted.kept_only);
    EXPECT_EQ(deleted.kept_only->total, 199900u);
    EXPECT_LT(deleted.kept_only->kept, 199900u);
    // A second connection shows that the delete was committed and is not just visible to the
    // session that ran it.
    auto other = test::connect(scratch.name());
    EXPECT_EQ(other->execute("select count(*) from big").rows().cell(1, 0), "100");
}

TEST(Spill, TheCacheFolderKeepsTheModeOfAFolderItDidNotMake) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("spill");
    auto user = test::connect(scratch.name());
    TempFolder folder;
    // `linked` leads to a folder that exists with its own mode, while `made` lacks its parent too,
    // so both levels have to be created.
    const fs::path shared = folder.path / "shared", linked = folder.path / "linked",
                   made = folder.path / "parent" / "made";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    fs::create_directory_symlink(shared, linked);
    // 0777 without the bits of 0277 is 0500. The mask belongs to the whole process, so it is set
    // after `shared` exists and put back before the checks.
    const mode_t old_mask = ::umask(0277); // would leave a new folder unwritable
    for (const fs::path& cache : {linked, made}) {
        SCOPED_TRACE(cache.string());
        // 1 MiB is far below the size of the result, so both folders really are written to.
        user->set_spill({1u << 20, cache.string()});
        db::Outcome outcome = user->execute(select_sql);
        ASSERT_TRUE(outcome.status) << outcome.error();
        EXPECT_FALSE(outcome.kept_only) << outcome.kept_only->why;
        EXPECT_GT(outcome.rows().spilled_bytes(), 0u);
    }
    ::umask(old_mask);
    EXPECT_EQ(fs::status(shared).permissions(), fs::perms::all);
    // Owner write is among the masked bits, so finding it here means the mode was set apart from
    // the mask.
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
}

TEST(Spill, AThresholdThatIsNotAWholeNumberIsRefusedAndTheDefaultUsed) {
    // The pointer may no longer be valid once the variable is changed, so the text is copied at
    // once and `before` later tells only whether it was set.
    const char* before = std::getenv("SQLPANE_SPILL_MIB");
    const std::string kept = before ? before : "";
    // The default is read with the variable unset rather than written here as a number, so
    // changing it does not break the test.
    const std::size_t fallback = [] {
        ::unsetenv("SQLPANE_SPILL_MIB");
        return db::SpillPolicy::from_environment().threshold;
    }();
    struct Case {
        const char* value;
        std::size_t threshold;
        bool refused;
    };
    // "64" gives 64 << 20, or 67108864 bytes, and "0" is a valid threshold. A sign, a fraction,
    // trailing letters or a leading blank are refused, as is the last value, which is more than 64
    // bits can hold.
    const Case cases[] = {
        {"64", std::size_t{64} << 20, false},
        {"0", 0, false},
        {"-1", fallback, true},
        {"1.5", fallback, true},
        {"12abc", fallback, true},
        {" 8", fallback, true},
        {"99999999999999999999", fallback, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("SQLPANE_SPILL_MIB", c.value, 1);
        // Capturing starts anew for each case, so `said` holds only what reading this value
        // printed; an accepted value must print nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(db::SpillPolicy::from_environment().threshold, c.threshold);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.refused)
            EXPECT_EQ(said, std::string("SQLPANE_SPILL_MIB=") + c.value +
                                " is not a whole number of MiB: results go to disk past the "
                                "default, " +
                                std::to_string(fallback >> 20) + " MiB\n");
        else
            EXPECT_EQ(said, "");
    }
    // Later tests in the same process find the environment as it was: a variable that was unset is
    // removed again, not left empty.
    if (before)
        ::setenv("SQLPANE_SPILL_MIB", kept.c_str(), 1);
    else
        ::unsetenv("SQLPANE_SPILL_MIB");
}
