#pragma once

#include "db/collation.h"
#include "db/rows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sqlpane::db {

// How the values of one result column order, as the server orders them:
// numbers by value (DECIMAL digit by digit, never through a double), dates
// and times chronologically, text by its collation, byte strings bytewise.
// NULL orders before every value.
class ValueOrder {
  public:
    enum class Kind { integer, decimal, real, time, chronological, text, members };

    ValueOrder() = default;
    // `collation` orders the column's text; other kinds ignore it.
    ValueOrder(const Column& column, Collation collation);
    // An ENUM's or a SET's values, which the server orders by their number:
    // an ENUM's member's place in `members` (from 1; 0 for the empty value
    // an invalid one becomes), a SET's sum of 2^place of each it holds.
    static ValueOrder members(std::vector<std::string> members, bool is_set);

    Kind kind() const { return kind_; }
    bool numeric() const {
        return kind_ == Kind::integer || kind_ == Kind::decimal || kind_ == Kind::real;
    }
    // Below zero, zero or above zero as `a` orders before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // A 64-bit summary that orders as the values do where it differs; an
    // equal key says nothing. NULL's key is 0.
    std::uint64_t key(std::string_view value) const;
    // Text's keys two at a time (see Collation::keys); other kinds have one key.
    std::size_t text_keys(std::string_view value, std::size_t from, std::uint64_t& first,
                          std::uint64_t& second) const {
        return collation_.keys(value, from, first, second);
    }
    // Whether two values whose every key is equal are equal: text in a
    // collation that pads with spaces.
    bool keys_decide() const { return kind_ == Kind::text && collation_.keys_decide(); }
    // For integers that fit in 64 signed bits: a key that orders exactly as
    // the values do, equal only for equal values. False for any other value.
    bool exact_key(std::string_view value, std::uint64_t& key) const;
    // Whether a text typed to compare with can be read as this column's
    // value: a number for numbers, digits for dates and times.
    bool accepts(std::string_view operand) const;

  private:
    std::uint64_t number(std::string_view value) const;

    Kind kind_ = Kind::text;
    Collation collation_;
    std::shared_ptr<const std::vector<std::string>> members_;
    bool set_ = false;
};

} // namespace sqlpane::db
