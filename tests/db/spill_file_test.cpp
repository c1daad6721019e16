// A result larger than its memory threshold goes on to a file in the cache
// folder, is read back exactly, and leaves no file behind.
#include "db/user.h"
#include "tests/db/spill_support.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

using namespace sqlpane;
using test::select_sql;
using test::TempFolder;

namespace {

#ifdef _WIN32
constexpr bool spill_file_named_while_open = true;
#else
constexpr bool spill_file_named_while_open = false;
#endif

} // namespace

TEST(Spill, AResultPastTheThresholdIsReadBackValueByValueAndLeavesNoFile) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("spill");
    auto user = test::connect(scratch.name());
    TempFolder folder;
    user->set_spill({16u << 20, (folder.path / "cache").string()});
    db::Outcome spilled = user->execute(select_sql);
    ASSERT_TRUE(spilled.status) << spilled.error();
    ASSERT_FALSE(spilled.kept_only) << spilled.kept_only->why;
    const db::Rows& rows = spilled.rows();
    EXPECT_GT(rows.spilled_bytes(), 16u << 20);
    EXPECT_LE(rows.memory_bytes() - rows.spilled_bytes(), 16u << 20);
    // On POSIX systems the file has no name from the start; on Windows it
    // goes when the last handle does.
    EXPECT_TRUE(folder.empty() || spill_file_named_while_open);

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
    spilled = db::Outcome::failure("released");
    EXPECT_TRUE(folder.empty());
}
