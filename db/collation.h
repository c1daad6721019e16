#pragma once

#include "db/weight_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sqlpane::db {

// How the text of one column orders, as the server's ORDER BY orders it.
// Reproduced here from tables of its own: `binary`, the `_bin` collations of
// utf8mb4, utf8mb3 and latin1, utf8mb4_general_ci and utf8mb3_general_ci,
// latin1_swedish_ci. Any other collation orders by the weights its server
// gives (a WeightTable), and where those cannot be had as the nearest of
// these (see nearest()).
class Collation {
  public:
    enum class Rule {
        bytes,       // byte by byte (binary)
        code_points, // character by character (utf8mb4_bin, utf8mb3_bin)
        latin1_bin,  // by each character's latin1 byte
        general_ci,  // by each character's general_ci weight
        swedish_ci,  // by each character's latin1_swedish_ci weight
        table,       // by the weights its server gave (WeightTable)
    };
    // How the values' bytes are read: UTF-8, latin1 (the server's latin1 is
    // Windows-1252), or as bytes for any other character set.
    enum class Encoding { utf8, latin1, bytes };

    Collation() = default;
    Collation(Rule rule, Encoding encoding, bool pad_space)
        : rule_(rule), encoding_(encoding), pad_space_(pad_space) {}
    // Exactly as the server weighs: every collation it can describe.
    explicit Collation(std::shared_ptr<const WeightTable> table)
        : rule_(Rule::table), pad_space_(table->pad_space()), table_(std::move(table)) {}

    // `name` is the column's collation as the server names it (empty when
    // unknown: the values' own character set's default then); the values
    // arrive in the character set numbered `value_charset`.
    static Collation of(std::string_view name, unsigned value_charset);
    // Whether the collation named is reproduced exactly, and else the name
    // of the one used in its place.
    static bool exact(std::string_view name);
    static std::string nearest(std::string_view name);

    // Below zero, zero or above zero as `a` orders before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // The first weights of a value in 64 bits: a lower key orders before,
    // an equal key says nothing. `from`: the weights from that byte on (where
    // an earlier key's `next` said); `next`: where the weights after this
    // key's begin, 0 when none follow.
    std::uint64_t key(std::string_view value, std::size_t from = 0,
                      std::size_t* next = nullptr) const;
    // Two keys in turn from `from` (SIZE_MAX: none left, so padding), as
    // key() twice; returns where the weights after the second begin, 0 when
    // none follow.
    std::size_t keys(std::string_view value, std::size_t from, std::uint64_t& first,
                     std::uint64_t& second) const;

    Rule rule() const { return rule_; }
    Encoding encoding() const { return encoding_; }
    bool pad_space() const { return pad_space_; }
    // Whether values whose every key is equal are equal: keys hold the whole
    // of a value's weights except for a server's table, whose later levels
    // keys leave out.
    bool keys_decide() const { return pad_space_ && rule_ != Rule::table; }

  private:
    Rule rule_ = Rule::bytes;
    Encoding encoding_ = Encoding::bytes;
    bool pad_space_ = false;
    std::shared_ptr<const WeightTable> table_;
};

// A code point's utf8mb4_general_ci weight.
std::uint32_t general_ci_weight(std::uint32_t code_point);

} // namespace sqlpane::db
