/*
 * Reads typed dates, times and years and rewrites them in one fixed text form, for comparison with
 * a column's values. The column's type picks the reader; dates and times are first split into
 * groups of digits, whose lengths, separators and ranges then decide whether the text is accepted.
 * An empty optional means the text cannot be read as that type. Two texts in the fixed form can
 * then be ordered without parsing them again.
 */
#include "db/date_literal.h"

#include <mysql.h>

#include <algorithm>
#include <vector>

namespace sqlpane::db {
namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Runs of digits and what separates them.
struct Groups {
    // These are views into the text given to groups_of, so that text must outlive them. A returned
    // Groups has as many entries in `after` as here.
    std::vector<std::string_view> digits;
    std::vector<char> after; // the separator after each group; 0 at the end
};

// Exactly one character may stand between two groups: 2024-01-05 gives 2024, 01 and 05, followed
// by '-', '-' and 0. Empty text gives no groups rather than nullopt, which is why callers also
// test for that.
std::optional<Groups> groups_of(std::string_view s) {
    Groups g;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t from = i;
        while (i < s.size() && digit(s[i]))
            ++i;
        if (i == from)
            return std::nullopt;
        g.digits.push_back(s.substr(from, i - from));
        if (i == s.size()) {
            g.after.push_back(0);
            break;
        }
        const char separator = s[i++];
        // Text ending in a separator, such as "12:", is refused.
        if (digit(separator) || i == s.size())
            return std::nullopt;
        g.after.push_back(separator);
    }
    return g;
}

// Overflow is not checked: callers limit the length first, to seven digits at most.
int number(std::string_view digits) {
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// The count of digits decides, not the value: 69 is 2069 and 70 is 1970, but 0070 stays the year
// 70.
int full_year(std::string_view digits) {
    const int y = number(digits);
    return digits.size() > 2 ? y : y < 70 ? 2000 + y : 1900 + y;
}

// `n` (not negative) in at least `width` digits.
std::string padded(long n, std::size_t width = 2) {
    std::string out = std::to_string(n);
    return std::string(width > out.size() ? width - out.size() : 0, '0') + out;
}

// Digits past the sixth are cut off, not rounded: 1234567 gives .123456.
std::string fraction(std::string_view digits) {
    std::string f(digits.substr(0, 6));
    return f.empty() ? f : "." + f;
}

} // namespace

std::optional<std::string> date_value(std::string_view typed, bool with_time) {
    const std::optional<Groups> read = groups_of(typed);
    if (!read || read->digits.empty())
        return std::nullopt;
    const Groups& g = *read;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::string frac;
    const std::string_view first = g.digits[0];
    // The length of the first group tells the forms apart: in 2024-01-05 it is four, which leads
    // to the other branch. A second group can only be a fraction here.
    if (g.digits.size() <= 2 &&
        (first.size() == 8 || first.size() == 6 || first.size() == 14 || first.size() == 12)) {
        // Digits alone, as YYYYMMDD[HHMMSS] or YYMMDD[HHMMSS], and a fraction.
        const std::size_t year = first.size() == 8 || first.size() == 14 ? 4 : 2;
        y = full_year(first.substr(0, year));
        mo = number(first.substr(year, 2));
        d = number(first.substr(year + 2, 2));
        // With a four-digit year the hours begin at index 8, the minutes at 10 and the seconds at
        // 12; with a two-digit year, each two earlier.
        if (first.size() > year + 4) {
            h = number(first.substr(year + 4, 2));
            mi = number(first.substr(year + 6, 2));
            s = number(first.substr(year + 8, 2));
        }
        if (g.digits.size() == 2) {
            // A fraction needs a time before it, so 20240105.5 is refused.
            if (first.size() <= 8 || g.after[0] != '.')
                return std::nullopt;
            frac = fraction(g.digits[1]);
        }
    } else {
        // Year, month and day, then perhaps hours, minutes, seconds and a fraction.
        if (g.digits.size() < 3 || g.digits.size() > 7 || first.size() > 4 ||
            g.digits[1].size() > 2 || g.digits[2].size() > 2)
            return std::nullopt;
        y = full_year(first);
        mo = number(g.digits[1]);
        d = number(g.digits[2]);
        if (g.digits.size() > 3) {
            // after[2] is what follows the day. The separators between year, month and day may be
            // any character, so 2024/1/5 reads as 2024-1-5 does.
            if (g.after[2] != ' ' && g.after[2] != 'T')
                return std::nullopt;
            if (g.digits.size() < 5)
                return std::nullopt; // an hour alone is not a time
            // Lengths are checked before number() runs. The seventh group is left out because
            // fraction() cuts it to size.
            for (std::size_t k = 3; k < std::min<std::size_t>(g.digits.size(), 6); ++k)
                if (g.digits[k].size() > 2)
                    return std::nullopt;
            h = number(g.digits[3]);
            mi = number(g.digits[4]);
            s = g.digits.size() > 5 ? number(g.digits[5]) : 0;
            if (g.digits.size() == 7) {
                if (g.after[5] != '.')
                    return std::nullopt;
                frac = fraction(g.digits[6]);
            }
        }
    }
    // Only upper limits are tested, so a zero month or day passes, as in 0000-00-00.
    if (mo > 12 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const std::string date = padded(y, 4) + "-" + padded(mo) + "-" + padded(d);
    // A fraction of zeros, such as .000, still counts as midnight, and so does text without a
    // time.
    const bool midnight =
        h == 0 && mi == 0 && s == 0 && frac.find_first_not_of(".0") == std::string::npos;
    if (!with_time && midnight)
        return date;
    // Reached for a date column too when the time is not midnight: 2024-01-05 10:00 becomes
    // 2024-01-05 10:00:00 instead of losing its time.
    return date + " " + padded(h) + ":" + padded(mi) + ":" + padded(s) + frac;
}

std::optional<std::string> time_value(std::string_view typed) {
    const bool negative = !typed.empty() && typed.front() == '-';
    // The sign must go first, as groups_of accepts only text that begins with a digit.
    if (negative)
        typed.remove_prefix(1);
    const std::optional<Groups> read = groups_of(typed);
    if (!read || read->digits.empty())
        return std::nullopt;
    const Groups& g = *read;
    long h = 0, m = 0, s = 0;
    std::string frac;
    std::size_t parts = g.digits.size();
    // A '.' before the last group makes that group a fraction, and `parts` then counts only those
    // before it: 12:30:15.5 leaves three.
    if (parts >= 2 && g.after[parts - 2] == '.') {
        frac = fraction(g.digits[parts - 1]);
        --parts;
    }
    if (parts == 1) {
        // HHMMSS from the right: 1000 is ten minutes, 5 five seconds.
        const std::string_view d = g.digits[0];
        // Seven digits are enough for the longest time: 8385959 splits into 838, 59 and 59.
        if (d.size() > 7)
            return std::nullopt;
        const long n = number(d);
        h = n / 10000;
        m = n / 100 % 100;
        s = n % 100;
    } else if (parts <= 3) {
        // At least two parts remain here, so g.digits[1] exists. Two parts are hours and minutes:
        // 12:30 gives 12:30:00.
        for (std::size_t k = 0; k + 1 < parts; ++k)
            if (g.after[k] != ':')
                return std::nullopt;
        if (g.digits[0].size() > 3 || g.digits[1].size() > 2 ||
            (parts == 3 && g.digits[2].size() > 2))
            return std::nullopt;
        h = number(g.digits[0]);
        m = number(g.digits[1]);
        s = parts == 3 ? number(g.digits[2]) : 0;
    } else {
        return std::nullopt;
    }
    // The server's TIME type ends at 838:59:59.
    if (m > 59 || s > 59 || h > 838)
        return std::nullopt;
    return std::string(negative ? "-" : "") + padded(h) + ":" + padded(m) + ":" + padded(s) + frac;
}

// One or two digits go through full_year, so 5 gives 2005 and 99 gives 1999. Three digits are
// refused.
std::optional<std::string> year_value(std::string_view typed) {
    if (typed.empty() || typed.size() > 4 || typed.size() == 3)
        return std::nullopt;
    for (const char c : typed)
        if (!digit(c))
            return std::nullopt;
    if (typed.size() == 4)
        return std::string(typed);
    return std::to_string(full_year(typed));
}

// Types without a reader of their own get the typed text back unchanged, so nullopt comes only
// from date, time and year columns.
std::optional<std::string> comparable_operand(const Column& column, std::string_view typed) {
    switch (column.type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return date_value(typed, false);
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return date_value(typed, true);
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return time_value(typed);
    case MYSQL_TYPE_YEAR:
        return year_value(typed);
    default:
        return std::string(typed);
    }
}

int compare_date_texts(std::string_view a, std::string_view b) {
    if (a.size() == b.size()) { // one column's values: their bytes order as their times
        const int c = a.compare(b);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Where one goes on with a fraction the other lacks, the other's is zero.
    const auto padded = [](std::string_view shorter, std::string_view longer) {
        // Only the shorter text changes: 10:00:00 beside 10:00:00.50 becomes 10:00:00.00 and
        // orders before it. The point is added only where the longer text has one in that place,
        // so a date beside a date with a time stays as it is and orders first as its prefix.
        std::string out(shorter);
        if (longer.size() > out.size() && longer[out.size()] == '.' &&
            out.find('.') == std::string::npos)
            out += '.';
        while (out.size() < longer.size() && out.find('.') != std::string::npos)
            out += '0';
        return out;
    };
    // Called both ways round because either text may be the shorter. Inside this function the
    // lambda hides the namespace's own `padded`.
    const std::string x = padded(a, b), y = padded(b, a);
    const int c = std::string_view(x).compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace sqlpane::db
