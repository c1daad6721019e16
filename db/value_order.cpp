/*
 * Orders a result column's values straight from their text. A kind, chosen from the column's type
 * or set by members(), decides how later calls read a value: as an exact decimal, a double,
 * microseconds, a member number, or through a collation. compare() gives the full answer; key()
 * gives a 64-bit number, compared unsigned, whose ties must go back to compare(). exact_key()
 * removes that second step for integers that fit.
 */
#include "db/value_order.h"

#include "db/date_literal.h"

#include <mysql.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sqlpane::db {
namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// A number in plain decimal notation, split for exact comparison.
struct Decimal {
    bool negative = false;
    std::string_view whole; // no leading zeros
    std::string_view part;  // no trailing zeros
    bool zero() const { return whole.empty() && part.empty(); }
};

// Must use up the whole text: "1e3", "." and "" are refused. "-007.50" becomes negative, whole
// "7", part "5". Both views point into s, whose text must outlive d.
bool read_decimal(std::string_view s, Decimal& d) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        d.negative = s[i++] == '-';
    const std::size_t whole = i;
    while (i < s.size() && digit(s[i]))
        ++i;
    std::string_view w = s.substr(whole, i - whole), p;
    if (i < s.size() && s[i] == '.') {
        const std::size_t part = ++i;
        while (i < s.size() && digit(s[i]))
            ++i;
        p = s.substr(part, i - part);
    }
    if (i != s.size() || (w.empty() && p.empty()))
        return false;
    while (!w.empty() && w.front() == '0')
        w.remove_prefix(1);
    while (!p.empty() && p.back() == '0')
        p.remove_suffix(1);
    d.whole = w;
    d.part = p;
    return true;
}

int compare_magnitude(const Decimal& a, const Decimal& b) {
    // With leading zeros gone, more whole digits means a larger number: "100" beats "99" before
    // any digit is compared.
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole))
        return c < 0 ? -1 : 1;
    // Digits after the point compare from the left, so no padding is needed: "5" is above "45"
    // (0.5 against 0.45) and below "51".
    const int c = a.part.compare(b.part);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_decimals(const Decimal& a, const Decimal& b) {
    // A minus on zero does not count, so "-0.00" equals "0". Between two negatives the order of
    // the magnitudes is reversed.
    const bool na = a.negative && !a.zero(), nb = b.negative && !b.zero();
    if (na != nb)
        return na ? -1 : 1;
    const int c = compare_magnitude(a, b);
    return na ? -c : c;
}

double to_double(std::string_view s) {
    char buffer[64];
    // strtod needs a terminating zero, which a string_view need not have, hence the copy. Text
    // that does not begin with a number gives 0.
    if (s.size() < sizeof buffer) {
        std::memcpy(buffer, s.data(), s.size());
        buffer[s.size()] = 0;
        return std::strtod(buffer, nullptr);
    }
    return std::strtod(std::string(s).c_str(), nullptr);
}

int compare_doubles(double a, double b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

std::uint64_t double_key(double d) {
    if (d == 0)
        d = 0; // -0 is 0
    const auto bits = std::bit_cast<std::uint64_t>(d);
    // Positive values get the top bit set and so land above all negatives. Negatives have every
    // bit flipped, which also reverses their magnitudes: -2 falls below -1.
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A time of day or an interval ("-838:59:59.000000"), in microseconds.
bool read_time(std::string_view s, std::int64_t& out) {
    // The sign is kept apart from the hours because "-00:00:01.5" has zero hours and must still
    // give -1500000.
    std::size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative)
        ++i;
    std::int64_t parts[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        if (p > 0 && (i >= s.size() || s[i++] != ':'))
            return false;
        const std::size_t from = i;
        // Nine digits a field keep the total near 3.7e18, inside 64 signed bits. A tenth digit
        // stands where a colon, point or end is due, so the text is refused.
        while (i < s.size() && digit(s[i]) && i - from < 9)
            parts[p] = parts[p] * 10 + (s[i++] - '0');
        if (i == from)
            return false;
    }
    std::int64_t micro = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int places = 0;
        // Digits past the sixth are read but dropped; missing ones count as zeros, so ".5" gives
        // 500000.
        for (; i < s.size() && digit(s[i]); ++i)
            if (places < 6) {
                micro = micro * 10 + (s[i] - '0');
                ++places;
            }
        for (; places < 6; ++places)
            micro *= 10;
    }
    if (i != s.size())
        return false;
    out = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000000 + micro;
    if (negative)
        out = -out;
    return true;
}

} // namespace

ValueOrder::ValueOrder(const Column& column, Collation collation) : collation_(collation) {
    switch (column.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        kind_ = Kind::integer;
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        kind_ = Kind::decimal;
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        kind_ = Kind::real;
        break;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        kind_ = Kind::time;
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        kind_ = Kind::chronological; // fixed-width digits: their bytes order as their times
        break;
    default:
        kind_ = Kind::text;
        // A binary column, or an unlisted type that is not text, drops the caller's collation and
        // compares byte by byte.
        if (column.is_binary() || !column.is_textual())
            collation_ = Collation(Collation::Rule::bytes, Collation::Encoding::bytes, false);
    }
}

ValueOrder ValueOrder::members(std::vector<std::string> members, bool is_set) {
    ValueOrder order;
    order.kind_ = Kind::members;
    order.members_ = std::make_shared<const std::vector<std::string>>(std::move(members));
    order.set_ = is_set;
    return order;
}

// Needs members_, which members() sets together with the kind. Names match byte for byte.
std::uint64_t ValueOrder::number(std::string_view value) const {
    const std::vector<std::string>& members = *members_;
    if (!set_) {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i] == value)
                return i + 1;
        return 0;
    }
    // With members a, b and c, "a,c" gives 1 | 4 = 5. Unknown names add nothing, and a repeated
    // one sets the same bit again.
    std::uint64_t bits = 0;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view one = value.substr(0, comma);
        for (std::size_t i = 0; i < members.size() && i < 64; ++i)
            if (members[i] == one)
                bits |= std::uint64_t{1} << i;
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return bits;
}

int ValueOrder::compare(std::string_view a, std::string_view b) const {
    switch (kind_) {
    case Kind::members: {
        const std::uint64_t x = number(a), y = number(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case Kind::integer:
    case Kind::decimal: {
        Decimal x, y;
        // The exact path keeps apart values a double would merge, such as 9007199254740992 and
        // 9007199254740993. Doubles serve when either text is not plain decimal.
        if (read_decimal(a, x) && read_decimal(b, y))
            return compare_decimals(x, y);
        return compare_doubles(to_double(a), to_double(b));
    }
    case Kind::real:
        return compare_doubles(to_double(a), to_double(b));
    case Kind::time: {
        std::int64_t x = 0, y = 0;
        if (read_time(a, x) && read_time(b, y))
            return x < y ? -1 : x > y ? 1 : 0;
        break;
    }
    case Kind::text:
        return collation_.compare(a, b);
    case Kind::chronological:
        return compare_date_texts(a, b);
    default:
        break;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::uint64_t ValueOrder::key(std::string_view value) const {
    switch (kind_) {
    case Kind::members:
        return number(value);
    case Kind::integer: {
        Decimal d;
        if (!read_decimal(value, d))
            return 0;
        // At equal length, digit strings order as their numbers do. Clamping here keeps the loop
        // below from overflowing.
        if (d.whole.size() > 20 || (d.whole.size() == 20 && d.whole > "18446744073709551615"))
            return d.negative ? 0 : UINT64_MAX;
        std::uint64_t m = 0; // the whole part: an integer column's values have no other
        for (char c : d.whole)
            m = m * 10 + std::uint64_t(c - '0');
        // Every BIGINT, signed or not, halved into 64 bits, in order.
        constexpr std::uint64_t half = std::uint64_t{1} << 62;
        // -1 gives 2^62 - 1, 0 and 1 both give 2^62, and 2 gives 2^62 + 1. Neighbours share a key,
        // so a tie has to be settled by compare().
        if (d.negative && m)
            return m > 2 * half ? 0 : (2 * half - m) >> 1;
        return half + (m >> 1);
    }
    case Kind::decimal:
    case Kind::real:
        // Rounding to a double can merge two close DECIMALs but not swap them.
        return double_key(to_double(value));
    case Kind::time: {
        std::int64_t t = 0;
        return read_time(value, t) ? std::uint64_t(t) ^ (std::uint64_t{1} << 63) : 0;
    }
    case Kind::text:
        return collation_.key(value);
    default: {
        // A date's or time's digits, the first 19 of them (to the
        // hundred-thousandth of a second) as one number.
        std::uint64_t key = 0;
        int digits = 0;
        // "2024-01-31" becomes 20240131 followed by eleven zeros, the same key as midnight of that
        // day.
        for (std::size_t i = 0; i < value.size() && digits < 19; ++i)
            if (digit(value[i])) {
                key = key * 10 + std::uint64_t(value[i] - '0');
                ++digits;
            }
        for (; digits < 19; ++digits)
            key *= 10;
        return key + 1; // above NULL's
    }
    }
}

bool ValueOrder::exact_key(std::string_view value, std::uint64_t& key) const {
    if (kind_ != Kind::integer || value.empty() || value.size() > 20)
        return false;
    std::size_t i = value[0] == '-' ? 1 : 0;
    // Refuses a lone minus. Nineteen digits cannot overflow m.
    if (i == value.size() || value.size() - i > 19)
        return false;
    std::uint64_t m = 0;
    for (; i < value.size(); ++i) {
        if (!digit(value[i]))
            return false;
        m = m * 10 + std::uint64_t(value[i] - '0');
    }
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    if (value[0] == '-') {
        if (m > sign)
            return false;
        key = sign - m; // two's complement, its sign bit flipped
    } else {
        if (m >= sign)
            return false;
        // Zero gives 2^63 and -1 gives 2^63 - 1, so unsigned order is signed order. Unsigned
        // values from 2^63 up were refused above, since they would run into this bit.
        key = m | sign;
    }
    return true;
}

bool ValueOrder::accepts(std::string_view operand) const {
    switch (kind_) {
    case Kind::integer:
    case Kind::decimal: {
        Decimal d;
        return read_decimal(operand, d);
    }
    case Kind::real: {
        // The limit leaves room in the buffer for the terminating zero. The end check then refuses
        // trailing text, as in "12abc".
        if (operand.empty() || operand.size() > 60)
            return false;
        char buffer[64];
        std::memcpy(buffer, operand.data(), operand.size());
        buffer[operand.size()] = 0;
        char* end = nullptr;
        std::strtod(buffer, &end);
        return end == buffer + operand.size();
    }
    case Kind::time: {
        std::int64_t t = 0;
        return read_time(operand, t);
    }
    case Kind::chronological:
        // Looks at the first character alone; the rest is left to compare_date_texts().
        return !operand.empty() && digit(operand.front());
    default:
        return true;
    }
}

} // namespace sqlpane::db
