#pragma once

#include "db/weight_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sqlpane::db {

class User;

// A collation's weights, or why they could not be had (with a table: why
// some characters weigh as the one the server puts for what it cannot
// convert).
struct WeightsRead {
    std::shared_ptr<const WeightTable> table;
    std::string why;
};

// Reads from the server, with WEIGHT_STRING, the weights of `collation` for
// values that arrive in the character set `value_charset` (as the server
// names it): every character below 0x10000, the runs of two or three
// characters it weighs as one among the letters and marks where collations
// define them, then checks a few hundred mixed strings against the server's
// own weights. Nothing is written to the server.
WeightsRead read_weights(User& user, const std::string& collation,
                         const std::string& value_charset);
// The same table with `characters` (past the first 65,536) read too.
WeightsRead add_characters(User& user, const WeightTable& table,
                           const std::vector<std::uint32_t>& characters);

// Tables read once per server version and kept: in memory for the run and
// on disk for the next, so a sort in a collation read before asks the
// server nothing. Safe to use from several threads.
class WeightCache {
  public:
    explicit WeightCache(std::filesystem::path directory = default_directory());
    // The user's cache folder's "sqlpane/weights"; empty when there is none.
    static std::filesystem::path default_directory();

    // Finds the characters of the values to be ordered that `table` lacks.
    using Missing = std::function<void(const WeightTable& table, std::vector<std::uint32_t>&)>;
    WeightsRead get(User& user, const std::string& collation, const std::string& value_charset,
                    const Missing& missing = {});
    // Statements sent to the server so far, for the figures.
    int trips() const;

  private:
    std::filesystem::path file_of(const std::string& key) const;
    void keep(const std::string& key, const std::shared_ptr<const WeightTable>& table);

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const WeightTable>> memory_;
    int trips_ = 0;
};

} // namespace sqlpane::db
