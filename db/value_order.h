#pragma once

#include "db/collation.h"
#include "db/rows.h"

#include <cstdint>
#include <string_view>

namespace sqlpane::db {

// How the values of one result column order, as the server orders them:
// numbers by value (DECIMAL digit by digit, never through a double), dates
// and times chronologically, text by its collation, byte strings bytewise.
// NULL orders before every value.
class ValueOrder {
  public:
    enum class Kind { integer, decimal, real, time, chronological, text };

    ValueOrder() = default;
    // `collation` orders the column's text; other kinds ignore it.
    ValueOrder(const Column& column, Collation collation);

    Kind kind() const { return kind_; }
    bool numeric() const {
        return kind_ == Kind::integer || kind_ == Kind::decimal || kind_ == Kind::real;
    }
    // Below zero, zero or above zero as `a` orders before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // A 64-bit summary that orders as the values do where it differs; an
    // equal key says nothing. NULL's key is 0.
    std::uint64_t key(std::string_view value) const;
    // Text's later keys (see Collation::key); other kinds have one key.
    std::uint64_t text_key(std::string_view value, std::size_t from, std::size_t* next) const {
        return collation_.key(value, from, next);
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
    Kind kind_ = Kind::text;
    Collation collation_;
};

} // namespace sqlpane::db
