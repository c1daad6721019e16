// A result read on one thread while the fetch fills it on another: every row
// a reader can see is whole, and the count it sees only grows.
#include "db/user.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

using namespace sqlpane;

TEST(RowsHandover, EveryRowAReaderSeesWhileTheFetchAppendsIsWhole) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("handover"); // the seq_ tables need a database
    auto user = test::connect(scratch.name());
    constexpr std::size_t rows = 200000;
    std::promise<std::shared_ptr<const db::Rows>> handed;
    auto arriving = handed.get_future();

    std::size_t checked = 0, looks = 0, bad = 0;
    std::thread reader([&] {
        const std::shared_ptr<const db::Rows> shared = arriving.get();
        std::size_t seen = 0;
        auto check = [&](std::size_t r) {
            const std::string_view seq = shared->cell(r, 0), text = shared->cell(r, 1);
            bad += seq != std::to_string(r) || text.size() != r % 50 ||
                   text.find_first_not_of(static_cast<char>('A' + r % 26)) != std::string::npos;
            ++checked;
        };
        while (seen < rows + 1) {
            const std::size_t now = shared->row_count();
            bad += now < seen; // never shrinks
            for (std::size_t r = std::max<std::size_t>(seen, 1); r < now; ++r)
                check(r);
            if (now > 1)
                check(1 + looks * 7919 % (now - 1)); // and an earlier one, still in place
            seen = now;
            ++looks;
        }
    });
    db::Outcome outcome = user->execute(
        "select seq, repeat(char(65 + seq % 26), seq % 50) as v from seq_1_to_" +
            std::to_string(rows),
        nullptr, nullptr, [&](std::shared_ptr<const db::Rows> r) { handed.set_value(r); });
    reader.join();
    ASSERT_TRUE(outcome.status) << outcome.error();
    EXPECT_EQ(outcome.rows().row_count(), rows + 1);
    EXPECT_EQ(bad, 0u);
    EXPECT_GE(checked, rows);
    EXPECT_GT(looks, 1u);
}
