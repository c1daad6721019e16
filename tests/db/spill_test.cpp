// A result larger than its memory threshold goes on to a file in the cache
// folder: read back exactly, leaving no file behind, and a disk that fills
// or a folder that cannot be written stops the fetch with the rows so far.
#include "db/user.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mount.h>
#include <unistd.h>

using namespace sqlpane;
namespace fs = std::filesystem;

namespace {

// A folder of its own under the system's temporary folder, removed after.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "sqlpane-spill-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    bool empty() const { return fs::is_empty(path / "cache"); }
};

const std::string select_sql = "select seq, repeat(char(65 + seq % 26), 80 + seq % 40) as v, "
                               "if(seq % 9 = 0, null, seq * 3) as n from seq_1_to_300000";

} // namespace

TEST(Spill, AResultPastTheThresholdIsReadBackValueByValueAndLeavesNoFile) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("spill");
    auto user = test::connect(scratch.name());
    TempFolder folder;
    user->set_spill({16u << 20, (folder.path / "cache").string()});
    db::Outcome spilled = user->execute(select_sql);
    ASSERT_TRUE(spilled.status) << spilled.error();
    const db::Rows& rows = spilled.rows();
    EXPECT_GT(rows.spilled_bytes(), 16u << 20);
    EXPECT_LE(rows.memory_bytes() - rows.spilled_bytes(), 16u << 20);
    EXPECT_TRUE(folder.empty()); // the file has no name

    user->set_spill({SIZE_MAX, ""});
    db::Outcome held = user->execute(select_sql);
    ASSERT_TRUE(held.status) << held.error();
    EXPECT_EQ(held.rows().spilled_bytes(), 0u);
    ASSERT_EQ(rows.row_count(), held.rows().row_count());
    std::size_t differ = 0;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        for (std::size_t c = 0; c < rows.column_count(); ++c)
            differ += rows.cell(r, c) != held.rows().cell(r, c) ||
                      rows.is_null(r, c) != held.rows().is_null(r, c);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(rows.cell(300000, 0), "300000");
    EXPECT_TRUE(rows.is_null(9, 2));
}

TEST(Spill, AFolderThatCannotTakeTheFileStopsTheFetchKeepingTheRowsSoFar) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("spill");
    auto user = test::connect(scratch.name());
    TempFolder folder;
    struct Case {
        const char* what;
        std::string cache;
        std::string says;
    };
    std::vector<Case> cases;
    // A path under a plain file can never be a folder.
    std::ofstream(folder.path / "plain") << "x";
    const std::string under_file = (folder.path / "plain" / "cache").string();
    cases.push_back(
        {"not a folder", under_file, under_file + " cannot be written: Not a directory"});
    struct Unmount {
        std::string at;
        ~Unmount() {
            if (!at.empty())
                umount(at.c_str());
        }
    } unmount;
    if (geteuid() == 0) { // a 4 MiB tmpfs to fill
        const fs::path small = folder.path / "small";
        fs::create_directory(small);
        ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
        unmount.at = small.string();
        cases.push_back({"a full disk", (small / "cache").string(), "the disk is full"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        user->set_spill({8u << 20, c.cache});
        std::shared_ptr<const db::Rows> arrived;
        db::Outcome outcome = user->execute(
            select_sql, nullptr, nullptr, [&](std::shared_ptr<const db::Rows> r) { arrived = r; });
        ASSERT_FALSE(outcome.status);
        ASSERT_TRUE(arrived);
        const std::size_t kept = arrived->row_count() - 1;
        EXPECT_GT(kept, 1000u);
        EXPECT_LT(kept, 300000u);
        std::string grouped = std::to_string(kept);
        for (auto at = static_cast<std::ptrdiff_t>(grouped.size()) - 3; at > 0; at -= 3)
            grouped.insert(static_cast<std::size_t>(at), 1, ',');
        EXPECT_EQ(outcome.error(), "the result is larger than memory and " + c.says + ": " +
                                       grouped + " rows shown");
        EXPECT_EQ(arrived->cell(kept, 0), std::to_string(kept)); // the last row whole
        // The connection is ready for the next statement.
        db::Outcome next = user->execute("select 'next'");
        ASSERT_TRUE(next.status) << next.error();
        EXPECT_EQ(next.rows().cell(1, 0), "next");
    }
}
